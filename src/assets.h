#pragma once
// The page's files, compiled into the executable as one brotli stream each, and the rules by
// which the web view's requests are answered from them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kilnbox {

// The fixed origin from which the web view loads the page.
inline constexpr std::string_view kPageOrigin = "kilnbox://localhost";

struct AssetEntry {
  std::string_view key;                  // "/index.html"
  std::span<const std::uint8_t> stream;  // the file as one brotli stream
};

// A read-only table of assets with a perfect hash over its keys, generated at build time.
struct AssetTable {
  std::uint64_t seed = 0;
  std::span<const std::int32_t> displacements;
  std::span<const AssetEntry> entries;
  const AssetEntry* find(std::string_view key) const;
};

// The page's own table (generated from page/).
const AssetTable& page_assets();

// The decoded bytes of an asset; nothing for a missing key or a stream that does not decode.
std::optional<std::vector<std::uint8_t>> load_asset(const AssetTable& table, std::string_view key);

// The file name that a request URL names ("index.html" for the origin's root).
std::string request_file_name(std::string_view url);

// The asset key of a request's file name.
std::string asset_key(std::string_view file_name);

// The content type of an answer, from its bytes and the request's file name.
std::string_view asset_content_type(std::span<const std::uint8_t> bytes, std::string_view file_name);

// What the web view gets for one request.
struct AssetAnswer {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // content-type, then the CORS origin
  std::vector<std::uint8_t> body;
};

// Answers one request to the page origin; nothing when not even the page can be loaded.
std::optional<AssetAnswer> serve_asset(const AssetTable& table, std::string_view url);

}  // namespace kilnbox
