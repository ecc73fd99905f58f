/*
 * Decodes UTF-8 strictly, one character at a time, and builds trimming, blank tests, lossy
 * decoding, validation, splitting and cut points on that. decode_code_point is the core: it either
 * gives a character with its length or marks the bytes that cannot start one. trim,
 * decode_utf8_lossy and is_valid_utf8 walk the text with it, and the last two first skip ASCII
 * runs eight bytes at a time. piece_end cuts only at character starts.
 */
#include "text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace kilnbox {
namespace {

// U+FFFD in UTF-8, appended once for each ill-formed sequence.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the run of ASCII bytes at `pos`, eight bytes at a time where it can.
std::size_t ascii_run(std::string_view s, std::size_t pos) {
  std::size_t end = pos;
  while (end + 8 <= s.size()) {
    std::uint64_t word = 0;
    std::memcpy(&word, s.data() + end, 8);
    // The mask has the top bit of each byte set, so any byte of 0x80 or more stops the word loop,
    // and the byte loop below finds exactly where the run ends.
    if (word & 0x8080808080808080ull) break;
    end += 8;
  }
  while (end < s.size() && static_cast<std::uint8_t>(s[end]) < 0x80) ++end;
  return end - pos;
}

}  // namespace

// Expects pos < text.size(). On failure the length is that of the ill-formed start, so walkers
// never skip a byte that could begin a character: E0 80 fails at the second byte (0x80 < 0xA0) and
// gives length 1.
CodePoint decode_code_point(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t b0 = byte(pos);
  if (b0 < 0x80) return {b0, 1};
  std::size_t need = 0;
  std::uint8_t lo = 0x80, hi = 0xBF;
  char32_t cp = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1Fu;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0Fu;
    // Narrowing the second byte's range rejects overlong forms (E0, F0), surrogates (ED) and
    // values above U+10FFFF (F4).
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07u;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {std::nullopt, 1};
  }
  for (std::size_t k = 1; k <= need; ++k) {
    const std::size_t i = pos + k;
    if (i >= text.size()) return {std::nullopt, k};
    const std::uint8_t b = byte(i);
    if (b < lo || b > hi) return {std::nullopt, k};
    // Only the second byte has a narrowed range; later ones take any continuation byte.
    lo = 0x80;
    hi = 0xBF;
    cp = (cp << 6) | (b & 0x3Fu);
  }
  // For example E2 82 AC: cp starts at 2, becomes (2<<6)|2 = 0x82, then (0x82<<6)|0x2C = 0x20AC,
  // with length 3.
  return {cp, need + 1};
}

// The code points with the Unicode White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const CodePoint c = decode_code_point(text, begin);
    if (!c.value || !is_white_space(*c.value)) break;
    begin += c.length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last character.
    std::size_t start = end - 1;
    while (start > begin && is_continuation_byte(text[start]) && end - start < 4) --start;
    const CodePoint c = decode_code_point(text, start);
    // A character whose decoded length does not reach the end means the tail is ill-formed, and
    // trimming stops there.
    if (!c.value || start + c.length != end || !is_white_space(*c.value)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

bool is_blank(std::string_view text) {
  return trim(text).empty();
}

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::size_t run = ascii_run(bytes, pos);
    out.append(bytes.substr(pos, run));
    pos += run;
    // Stopping here keeps decode_code_point from being called at the end of the text.
    if (pos == bytes.size()) break;
    const CodePoint c = decode_code_point(bytes, pos);
    // Each ill-formed sequence becomes one U+FFFD: E2 82 41 fails on 0x41 with length 2, so one
    // replacement is appended and 'A' is kept.
    out.append(c.value ? bytes.substr(pos, c.length) : kReplacement);
    pos += c.length;
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    pos += ascii_run(bytes, pos);
    if (pos == bytes.size()) break;
    const CodePoint c = decode_code_point(bytes, pos);
    if (!c.value) return false;
    pos += c.length;
  }
  return true;
}

std::vector<std::string_view> split_trimmed(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> pieces = split(text, separator);
  for (std::string_view& piece : pieces) piece = trim(piece);
  return pieces;
}

std::size_t piece_end(std::string_view text, std::size_t start, std::size_t limit) {
  // Expects start <= text.size(). For example "aé" (61 C3 A9) with start 0 and limit 2: end is 2,
  // text[2] is a continuation byte, and text[1] is not, so the cut is 1.
  const std::size_t end = start + std::min(limit, text.size() - start);
  if (end == text.size()) return end;
  // A UTF-8 character takes at most four bytes, so its start is among the last three.
  for (std::size_t cut = end; cut > start && end - cut < 4; --cut) {
    if (!is_continuation_byte(text[cut])) return cut;
  }
  // When all the bytes looked at are continuation bytes the text is ill-formed there, and the cut
  // stays at end.
  return end;
}

}  // namespace kilnbox
