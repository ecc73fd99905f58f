#pragma once
// The text toolkit that every unit uses: decoding UTF-8 a character at a time, Unicode
// white-space trimming, lossy decoding, and splitting a text at a separator.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kilnbox {

// One step of decoding UTF-8: the character at a position and the bytes it takes, or, for an
// ill-formed sequence, no character and the length of its maximal ill-formed subpart (the
// Unicode Standard's table 3-7), which one U+FFFD replaces.
struct CodePoint {
  std::optional<char32_t> value;
  std::size_t length = 0;
};

// Decodes the sequence that starts at `pos` (which must be inside `text`).
CodePoint decode_code_point(std::string_view text, std::size_t pos);

// True for a byte that continues a UTF-8 sequence (10xxxxxx) and so starts no character.
constexpr bool is_continuation_byte(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0u) == 0x80u;
}

// True for the characters of the Unicode White_Space property.
bool is_white_space(char32_t c);

// The text without the White_Space characters at either end (a view into `text`).
// Ill-formed bytes are never trimmed.
std::string_view trim(std::string_view text);

// True when nothing remains of `text` after trimming.
bool is_blank(std::string_view text);

// Reads bytes as UTF-8, replacing each maximal ill-formed subsequence with one U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

// True when `bytes` is well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// The pieces of `text` between occurrences of `separator` (views into `text`): n occurrences
// give n + 1 pieces, empty ones included. An empty separator gives the whole text.
template <typename Char>
std::vector<std::basic_string_view<Char>> split(std::basic_string_view<Char> text,
                                                std::basic_string_view<Char> separator) {
  std::vector<std::basic_string_view<Char>> pieces;
  std::size_t start = 0;
  for (std::size_t found = 0;
       !separator.empty() && (found = text.find(separator, start)) != text.npos;
       start = found + separator.size()) {
    pieces.push_back(text.substr(start, found - start));
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

inline std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
  return split<char>(text, separator);
}

// Where the piece of `text` that starts at `start` (inside `text`) ends when it may take at most
// `limit` bytes (more than 3): the last character start within the limit, so that no character
// of well-formed text is cut in two, or the limit itself when none of the last bytes starts a
// character (ill-formed text). The piece is never empty, so cutting piece after piece always
// comes to the end.
std::size_t piece_end(std::string_view text, std::size_t start, std::size_t limit);

// The pieces of `text` between occurrences of `separator`, each trimmed; none dropped.
std::vector<std::string_view> split_trimmed(std::string_view text, std::string_view separator);

}  // namespace kilnbox
