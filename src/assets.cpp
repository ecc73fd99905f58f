/*
 * Answers the web view's requests from the compiled-in asset table. A URL becomes a file name, the
 * name becomes a key, the perfect hash finds the key's entry, and its brotli stream is decoded.
 * serve_asset runs this path through resolve, which tries the key and then a fixed chain of
 * fallbacks ending at /index.html. It then repairs invalid UTF-8 in HTML bodies and picks a
 * content type by sniffing the bytes, with the file's extension as the fallback. No state is kept
 * between calls, and the table is only read.
 */
#include "assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>

#include "asset_hash.h"
#include "text.h"

namespace kilnbox {
namespace {

// The size of both staging arrays in decode_stream; each decoder call sees at most this many bytes
// of input and of output.
constexpr std::size_t kBufferSize = 4096;

using Decoder = std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)>;

// Makes room for `more` bytes. The decoded size is unknown until the end, and the decoder
// swallows its input long before its output is drained, so the ratio so far predicts nothing.
// The first step is therefore the usual ratio of compressed text, later steps double: each move
// of a large buffer onto fresh pages costs about as much as decoding it, while capacity that is
// never written costs no memory.
void grow(std::vector<std::uint8_t>& result, std::size_t more, std::size_t first_capacity) {
  // Example: for a 1000-byte stream the first capacity is 1000, which equals first_capacity, so
  // the first growth reserves max(needed, 8000); after that capacity doubles to 16000, 32000 and
  // so on.
  const std::size_t factor = result.capacity() <= first_capacity ? 8 : 2;
  result.reserve(std::max(result.size() + more, factor * result.capacity()));
}

// Decodes one whole brotli stream, reading it through a fixed input buffer and writing through
// a fixed output buffer; nothing when the stream is damaged or ends before its last block.
std::optional<std::vector<std::uint8_t>> decode_stream(std::span<const std::uint8_t> stream) {
  Decoder decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr),
                  &BrotliDecoderDestroyInstance);
  // A decoder that cannot be created yields nothing, just as a damaged stream does.
  if (!decoder) return std::nullopt;
  std::vector<std::uint8_t> result;
  // Starting at the compressed size makes grow's first step use the factor of 8.
  result.reserve(stream.size());
  std::array<std::uint8_t, kBufferSize> input;
  std::array<std::uint8_t, kBufferSize> output;
  std::size_t read = 0;
  std::size_t available_in = 0;
  const std::uint8_t* next_in = input.data();
  for (;;) {
    // Refills only once the decoder has taken every byte of the previous chunk, since next_in
    // points into `input` and copying over unread bytes would lose them.
    if (available_in == 0 && read < stream.size()) {
      available_in = std::min(input.size(), stream.size() - read);
      std::copy_n(stream.data() + read, available_in, input.data());
      read += available_in;
      next_in = input.data();
    }
    // The whole output buffer is offered on every pass, and whatever the decoder wrote is appended
    // to `result` below, so nothing stays in `output` from one pass to the next.
    std::size_t available_out = output.size();
    std::uint8_t* next_out = output.data();
    const BrotliDecoderResult status = BrotliDecoderDecompressStream(
        decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    const auto produced = static_cast<std::size_t>(next_out - output.data());
    // Growth is done here rather than left to insert, so the step sizes follow grow's rule.
    if (result.size() + produced > result.capacity()) grow(result, produced, stream.size());
    result.insert(result.end(), output.data(), next_out);
    switch (status) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        return result;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        break;
      // A request for input while chunks remain just loops back to refill; only once the whole
      // stream has been handed over is it an early end.
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        if (read == stream.size()) return std::nullopt;  // truncated
        break;
      // Any other result is a decoding error and yields nothing.
      default:
        return std::nullopt;
    }
  }
}

// Returns -1 for a character that is not a hex digit, which percent_decode treats as no escape.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%" and two hexadecimal digits become their byte; every other character stays as it is.
std::string percent_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must be present: "%4" and "%zz" stay as literal text, while "%41" becomes "A". A
    // decoded byte may have any value, including '/' or a byte that is not valid UTF-8.
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      bytes += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      bytes += text[i];
    }
  }
  return bytes;
}

// The bytes of the first key along the fallback chain that loads, and that key.
struct Resolved {
  std::string key;
  std::vector<std::uint8_t> bytes;
};

std::optional<Resolved> resolve(const AssetTable& table, const std::string& name) {
  std::string key = asset_key(name);
  if (auto bytes = load_asset(table, key)) return Resolved{std::move(key), std::move(*bytes)};
  // Written once per missed name, before any fallback is tried, whether or not a fallback then
  // loads.
  const std::string line = "Asset `" + name + "` not found; fallback to " + name + ".html\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  for (std::string next :
       {asset_key(name + ".html"), asset_key(name + "/index.html"), std::string("/index.html")}) {
    if (auto bytes = load_asset(table, next)) return Resolved{std::move(next), std::move(*bytes)};
  }
  return std::nullopt;
}

// One run of bytes at a fixed offset.
struct Pattern {
  // Where in the file `bytes` must appear; a pattern matches only if the file is long enough to
  // hold it there.
  std::size_t offset = 0;
  std::string_view bytes;
};

// A binary format told by one or two patterns.
struct Signature {
  Pattern first;
  // An empty second pattern means only the first one is tested.
  Pattern second;
  std::string_view type;
};

using namespace std::string_view_literals;

// Rows are tried in order and the first match wins, so a longer signature must stay ahead of a
// shorter one it extends: the avif and quicktime rows at offset 4 come before the general mp4 row
// at the same offset.
constexpr Signature kSignatures[] = {
    {{0, "MZ"sv}, {}, "application/vnd.microsoft.portable-executable"},
    {{0,
      "\x7F"
      "ELF"sv},
     {},
     "application/x-executable"},
    {{0, "\0asm"sv}, {}, "application/wasm"},
    {{0, "\xFF\xD8\xFF"sv}, {}, "image/jpeg"},
    {{0, "\x89\x50\x4E\x47"sv}, {}, "image/png"},
    {{0, "GIF87a"sv}, {}, "image/gif"},
    {{0, "GIF89a"sv}, {}, "image/gif"},
    {{0, "RIFF"sv}, {8, "WEBP"sv}, "image/webp"},
    {{0, "II*\0"sv}, {}, "image/tiff"},
    {{0, "MM\0*"sv}, {}, "image/tiff"},
    {{0, "\0\0\1\0"sv}, {}, "image/vnd.microsoft.icon"},
    {{0, "8BPS"sv}, {}, "image/vnd.adobe.photoshop"},
    {{4, "ftypavif"sv}, {}, "image/avif"},
    {{4, "ftypqt  "sv}, {}, "video/quicktime"},
    {{4, "ftyp"sv}, {}, "video/mp4"},
    {{0, "\x1A\x45\xDF\xA3"sv}, {}, "video/webm"},
    {{0, "RIFF"sv}, {8, "AVI "sv}, "video/x-msvideo"},
    {{0, "FLV\x01"sv}, {}, "video/x-flv"},
    {{0, "ID3"sv}, {}, "audio/mpeg"},
    {{0, "OggS"sv}, {}, "audio/ogg"},
    {{0, "fLaC"sv}, {}, "audio/x-flac"},
    {{0, "RIFF"sv}, {8, "WAVE"sv}, "audio/x-wav"},
    {{0, "MThd"sv}, {}, "audio/midi"},
    {{0, "wOFF"sv}, {}, "font/woff"},
    {{0, "wOF2"sv}, {}, "font/woff2"},
    {{0, "\0\1\0\0\0"sv}, {}, "font/ttf"},
    {{0, "OTTO"sv}, {}, "font/otf"},
    {{0, "PK\x03\x04"sv}, {}, "application/zip"},
    {{0, "\x1F\x8B\x08"sv}, {}, "application/gzip"},
    {{0, "BZh"sv}, {}, "application/x-bzip2"},
    {{0, "7z\xBC\xAF\x27\x1C"sv}, {}, "application/x-7z-compressed"},
    {{0,
      "\xFD"
      "7zXZ\0"sv},
     {},
     "application/x-xz"},
    {{0, "Rar!\x1A\x07"sv}, {}, "application/vnd.rar"},
    {{0, "\x28\xB5\x2F\xFD"sv}, {}, "application/zstd"},
    {{257, "ustar"sv}, {}, "application/x-tar"},
    {{0, "%PDF-"sv}, {}, "application/pdf"},
    {{0, "{\\rtf"sv}, {}, "application/rtf"},
    {{0, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv}, {}, "application/x-ole-storage"},
    {{0, "SQLite format 3\0"sv}, {}, "application/vnd.sqlite3"},
};

// The tags that open an HTML document, each followed by a space or ">".
constexpr std::string_view kHtmlTags[] = {"<!DOCTYPE HTML",
                                          "<HTML",
                                          "<HEAD",
                                          "<SCRIPT",
                                          "<IFRAME",
                                          "<H1",
                                          "<DIV",
                                          "<FONT",
                                          "<TABLE",
                                          "<A",
                                          "<STYLE",
                                          "<TITLE",
                                          "<B",
                                          "<BODY",
                                          "<BR",
                                          "<P",
                                          "<!--"};

bool matches(std::string_view bytes, const Pattern& pattern) {
  // The length is checked first, so substr never starts past the end of the bytes.
  return bytes.size() >= pattern.offset + pattern.bytes.size() &&
         bytes.substr(pattern.offset, pattern.bytes.size()) == pattern.bytes;
}

// Only ASCII letters change, so the bytes of multibyte characters compare exactly.
char ascii_upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(),
                    [](char p, char t) { return ascii_upper(p) == ascii_upper(t); });
}

bool is_html_space(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

std::string_view skip_html_space(std::string_view text) {
  while (!text.empty() && is_html_space(text.front())) text.remove_prefix(1);
  return text;
}

bool is_html(std::string_view bytes) {
  const std::string_view text = skip_html_space(bytes);
  // A tag counts only when more text follows it and that next character is a space or '>': "<P>"
  // and "<p class" match, while "<PRE>" and a document ending right at "<HTML" do not.
  return std::any_of(std::begin(kHtmlTags), std::end(kHtmlTags), [&](std::string_view tag) {
    return starts_with_ignoring_case(text, tag) && text.size() > tag.size() &&
           (text[tag.size()] == ' ' || text[tag.size()] == '>');
  });
}

bool is_xml(std::string_view bytes) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  // Loops so that any mix of leading whitespace and repeated byte order marks is skipped before
  // the case-insensitive test for "<?xml".
  for (;;) {
    const std::string_view rest = skip_html_space(bytes);
    if (!rest.starts_with(kByteOrderMark)) return starts_with_ignoring_case(rest, "<?xml");
    bytes = rest.substr(kByteOrderMark.size());
  }
}

std::optional<std::string_view> sniff(std::string_view bytes) {
  // Binary signatures are tested before the text tests, so a file that matches one is never called
  // HTML or XML.
  for (const Signature& s : kSignatures)
    if (matches(bytes, s.first) && (s.second.bytes.empty() || matches(bytes, s.second)))
      return s.type;
  if (is_html(bytes)) return "text/html";
  if (is_xml(bytes)) return "text/xml";
  // The script test comes last and compares bytes exactly.
  if (bytes.starts_with("#!")) return "text/x-shellscript";
  return std::nullopt;
}

// The content type of a file name's extension, compared with exact letter case.
std::string_view extension_type(std::string_view file_name) {
  // Takes the text after the last dot; a name without a dot is compared whole, so "css" alone
  // gives text/css. Case is exact, so "STYLE.CSS" gets the default.
  const std::size_t dot = file_name.rfind('.');
  const std::string_view ext =
      dot == std::string_view::npos ? file_name : file_name.substr(dot + 1);
  struct Row {
    std::string_view extension, type;
  };
  static constexpr Row kRows[] = {
      {"bin", "application/octet-stream"},
      {"css", "text/css"},
      {"less", "text/css"},
      {"sass", "text/css"},
      {"styl", "text/css"},
      {"csv", "text/csv"},
      {"html", "text/html"},
      {"ico", "image/vnd.microsoft.icon"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"json", "application/json"},
      {"jsonld", "application/ld+json"},
      {"mp4", "video/mp4"},
      {"rtf", "application/rtf"},
      {"svg", "image/svg+xml"},
      {"txt", "text/plain"},
  };
  for (const Row& row : kRows)
    if (row.extension == ext) return row.type;
  // Any extension not in the rows above defaults to text/html.
  return "text/html";
}

}  // namespace

std::string_view asset_content_type(std::span<const std::uint8_t> bytes,
                                    std::string_view file_name) {
  // Names ending in ".svg" skip sniffing, since sniffing their text could return text/xml. Every
  // other file is sniffed first, and only unrecognised bytes fall back to the extension.
  if (!file_name.ends_with(".svg")) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (auto type = sniff(text)) return *type;
  }
  return extension_type(file_name);
}

const AssetEntry* AssetTable::find(std::string_view key) const {
  // An empty table, or one without displacements, finds nothing; this also avoids a modulo by zero
  // below.
  if (entries.empty() || displacements.empty()) return nullptr;
  // The high half of the hash picks a bucket, and that bucket's displacement shifts the low half
  // to a slot. Each stored key has its own slot, so one comparison decides: a key that is not in
  // the table lands on some other entry and fails the key test.
  const std::uint64_t hash = asset_hash(key, seed);
  const std::int32_t displacement = displacements[asset_bucket(hash, displacements.size())];
  const AssetEntry& entry = entries[asset_slot(hash, displacement, entries.size())];
  return entry.key == key ? &entry : nullptr;
}

std::optional<std::vector<std::uint8_t>> load_asset(const AssetTable& table, std::string_view key) {
  const AssetEntry* entry = table.find(key);
  if (entry == nullptr) return std::nullopt;
  // Every load decodes the whole stream again; nothing is cached.
  return decode_stream(entry->stream);
}

std::string request_file_name(std::string_view url) {
  // The query and fragment are dropped first. A URL that does not start with the page origin
  // leaves the path empty and so yields "index.html".
  url = url.substr(0, url.find_first_of("?#"));
  std::string_view path;
  if (url.starts_with(kPageOrigin)) path = url.substr(kPageOrigin.size());
  // Only one trailing slash is removed: "/docs/" names "docs".
  if (path.ends_with('/')) path.remove_suffix(1);
  // Percent-decoding comes before the UTF-8 repair, so escaped bytes that do not form valid text
  // become replacement characters.
  std::string name = decode_utf8_lossy(percent_decode(path));
  if (name.empty()) return "index.html";
  // The first character is the path's leading separator.
  return name.substr(decode_code_point(name, 0).length);
}

std::string asset_key(std::string_view file_name) {
  // A backslash separates segments as a slash does.
  std::string name(file_name);
  std::replace(name.begin(), name.end(), '\\', '/');
  std::string key;
  // Empty and "." segments are dropped, so "a//./b" becomes "/a/b"; ".." stays as a segment of its
  // own.
  for (std::string_view segment : split(name, "/")) {
    if (!segment.empty() && segment != ".") {
      key += '/';
      key += segment;
    }
  }
  // A name made only of separators and dots maps to the root key "/".
  return key.empty() ? std::string("/") : key;
}

std::optional<AssetAnswer> serve_asset(const AssetTable& table, std::string_view url) {
  const std::string name = request_file_name(url);
  std::optional<Resolved> resolved = resolve(table, name);
  // Nothing comes back only when even /index.html is missing or does not decode.
  if (!resolved) return std::nullopt;
  AssetAnswer answer;
  answer.body = std::move(resolved->bytes);
  const std::string_view text(reinterpret_cast<const char*>(answer.body.data()),
                              answer.body.size());
  // Valid text is served as it is; only a damaged document is read again with replacement.
  if (resolved->key.ends_with(".html") && !is_valid_utf8(text)) {
    const std::string decoded = decode_utf8_lossy(text);
    answer.body.assign(decoded.begin(), decoded.end());
  }
  // The type is taken from the request's name, not from the resolved key. So when "docs" falls
  // back to /index.html, the type comes from the bytes or from the name "docs", which has no
  // listed extension and so defaults to text/html.
  answer.headers = {{"content-type", std::string(asset_content_type(answer.body, name))},
                    {"access-control-allow-origin", std::string(kPageOrigin)}};
  return answer;
}

}  // namespace kilnbox
