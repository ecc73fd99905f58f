#pragma once
// Text helpers shared by every unit: Unicode white-space trimming and lossy UTF-8 decoding.

#include <string>
#include <string_view>

namespace kilnbox {

// True for the characters of the Unicode White_Space property.
bool is_white_space(char32_t c);

// The text without the White_Space characters at either end (a view into `text`).
// `text` must be valid UTF-8; ill-formed bytes are never trimmed.
std::string_view trim(std::string_view text);

// True when nothing remains of `text` after trimming.
bool is_blank(std::string_view text);

// Reads bytes as UTF-8, replacing each maximal ill-formed subsequence with one U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

// True when `bytes` is well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

}  // namespace kilnbox
