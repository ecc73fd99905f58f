// kilnbox_asset_gen <folder> <output.cpp> <function>
//
// Compresses every file under <folder> into one brotli stream and writes a C++ source that
// defines `const kilnbox::AssetTable& <function>()`: constant arrays only, with a perfect hash
// over the asset keys ("/" + the file's path relative to the folder, "/" between names).

#include <brotli/encode.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "asset_hash.h"

namespace fs = std::filesystem;

namespace {

constexpr int kQuality = 11;
constexpr int kWindowBits = 22;
constexpr unsigned kMaxThreads = 3;

// One file of the folder and its compressed form.
struct Asset {
  fs::path path;
  std::string key;
  std::vector<std::uint8_t> stream;
};

// The perfect hash found for the keys: where each asset goes.
struct Placement {
  std::uint64_t seed = 0;
  std::vector<std::int32_t> displacements;
  std::vector<std::size_t> asset_of_slot;
};

std::vector<Asset> list_assets(const fs::path& root) {
  if (!fs::is_directory(root)) throw std::runtime_error("not a folder: " + root.string());
  std::vector<Asset> assets;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    // Appended rather than concatenated: GCC 12 at -O3 warns falsely on "/" + string.
    std::string key = "/";
    key += entry.path().lexically_relative(root).generic_string();
    assets.push_back({entry.path(), std::move(key), {}});
  }
  std::sort(assets.begin(), assets.end(),
            [](const Asset& a, const Asset& b) { return a.key < b.key; });
  return assets;
}

std::vector<std::uint8_t> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> compress(const std::vector<std::uint8_t>& bytes) {
  std::size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
  if (size == 0) throw std::runtime_error("file too large to compress");
  std::vector<std::uint8_t> stream(size);
  if (!BrotliEncoderCompress(kQuality, kWindowBits, BROTLI_MODE_GENERIC, bytes.size(), bytes.data(),
                             &size, stream.data()))
    throw std::runtime_error("brotli encoder failed");
  stream.resize(size);
  return stream;
}

// Compresses the files on a few threads; the largest files dominate, so each thread takes the
// next file as it finishes the last.
void compress_all(std::vector<Asset>& assets) {
  std::atomic<std::size_t> next{0};
  std::exception_ptr failure;
  std::mutex failure_lock;
  const auto work = [&] {
    for (std::size_t i; (i = next++) < assets.size();) {
      try {
        assets[i].stream = compress(read_file(assets[i].path));
      } catch (...) {
        std::lock_guard lock(failure_lock);
        failure = std::current_exception();
      }
    }
  };
  const unsigned count = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxThreads);
  std::vector<std::jthread> threads;
  for (unsigned t = 0; t < count; ++t) threads.emplace_back(work);
  threads.clear();
  if (failure) std::rethrow_exception(failure);
}

// Hash and displace: buckets are placed largest first, each at the first displacement that
// puts all its keys in free slots. Nothing for a seed under which some bucket does not fit.
std::optional<Placement> place(const std::vector<Asset>& assets, std::uint64_t seed) {
  const std::size_t n = assets.size();
  std::vector<std::uint64_t> hashes(n);
  std::vector<std::vector<std::size_t>> buckets(n);
  for (std::size_t i = 0; i < n; ++i) {
    hashes[i] = kilnbox::asset_hash(assets[i].key, seed);
    buckets[kilnbox::asset_bucket(hashes[i], n)].push_back(i);
  }
  std::vector<std::size_t> order(n);
  for (std::size_t b = 0; b < n; ++b) order[b] = b;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return buckets[a].size() > buckets[b].size();
  });
  Placement placement{seed, std::vector<std::int32_t>(n, 0), std::vector<std::size_t>(n, n)};
  for (std::size_t b : order) {
    if (buckets[b].empty()) break;
    bool placed = false;
    for (std::size_t d = 0; d < n && !placed; ++d) {
      std::vector<std::size_t> slots;
      for (std::size_t i : buckets[b]) {
        const std::size_t s = kilnbox::asset_slot(hashes[i], static_cast<std::int32_t>(d), n);
        if (placement.asset_of_slot[s] != n ||
            std::find(slots.begin(), slots.end(), s) != slots.end())
          break;
        slots.push_back(s);
      }
      if (slots.size() != buckets[b].size()) continue;
      for (std::size_t k = 0; k < slots.size(); ++k)
        placement.asset_of_slot[slots[k]] = buckets[b][k];
      placement.displacements[b] = static_cast<std::int32_t>(d);
      placed = true;
    }
    if (!placed) return std::nullopt;
  }
  return placement;
}

Placement find_placement(const std::vector<Asset>& assets) {
  for (std::uint64_t seed = 1; seed < 100000; ++seed)
    if (auto placement = place(assets, seed)) return *placement;
  throw std::runtime_error("no perfect hash found for the keys");
}

std::string cxx_string(const std::string& text) {
  std::string out = "\"";
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out += ch;
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\%03o", c);
      out += escape;
    }
  }
  return out + "\"";
}

void write_stream(std::ostream& out, std::size_t index, const Asset& asset) {
  out << "// " << asset.key << "\nconstexpr std::uint8_t kStream" << index << "[] = {";
  for (std::size_t i = 0; i < asset.stream.size(); ++i) {
    if (i % 32 == 0) out << '\n';
    out << static_cast<unsigned>(asset.stream[i]) << ',';
  }
  out << "\n};\n";
}

std::string generate(const std::vector<Asset>& assets, const Placement& placement,
                     const std::string& function) {
  std::ostringstream out;
  out << "// Generated by kilnbox_asset_gen; do not edit.\n#include \"assets.h\"\n\n"
      << "namespace kilnbox {\nnamespace {\n\n";
  for (std::size_t i = 0; i < assets.size(); ++i) write_stream(out, i, assets[i]);
  if (assets.empty()) {
    out << "constexpr AssetTable kTable{};\n";
  } else {
    out << "\nconstexpr std::int32_t kDisplacements[] = {";
    for (std::int32_t d : placement.displacements) out << d << ',';
    out << "};\n\nconstexpr AssetEntry kEntries[] = {\n";
    for (std::size_t a : placement.asset_of_slot)
      out << "    {" << cxx_string(assets[a].key) << ", kStream" << a << "},\n";
    out << "};\n\nconstexpr AssetTable kTable{" << placement.seed
        << "u, kDisplacements, kEntries};\n";
  }
  out << "\n}  // namespace\n\nconst AssetTable& " << function << "();\nconst AssetTable& "
      << function << "() { return kTable; }\n\n}  // namespace kilnbox\n";
  return out.str();
}

// Writes beside the target and renames, so that an interrupted run leaves no half file.
void write_atomically(const fs::path& target, const std::string& text) {
  const fs::path temporary = target.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) throw std::runtime_error("cannot write " + temporary.string());
  }
  fs::rename(temporary, target);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: kilnbox_asset_gen <folder> <output.cpp> <function>\n";
    return 2;
  }
  try {
    std::vector<Asset> assets = list_assets(argv[1]);
    compress_all(assets);
    const Placement placement = assets.empty() ? Placement{} : find_placement(assets);
    write_atomically(argv[2], generate(assets, placement, argv[3]));
  } catch (const std::exception& e) {
    std::cerr << "kilnbox_asset_gen: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
