#pragma once
// Parsing a command message's JSON text into a value: objects keep their members in message
// order (a name given twice keeps its first place and takes the later value), integers that
// fit 64 bits stay integers, every other number is a double, and -0 reads as the double -0.0.
// And writing a text as a JSON string, for the answers that go back to the page.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/value.hpp>

namespace kilnbox {

// How deeply arrays and objects may nest, unless the caller says otherwise. The parser works by
// recursion, so a limit it can afford: deeper text is a reading error, never a crash.
inline constexpr std::size_t kJsonDepth = 128;

// The parsed value, or nothing with `*error` (when given) set to the parser's message. Arrays
// and objects may nest `max_depth` levels (a bare `[]` is one).
std::optional<boost::json::value> parse_json(std::string_view text, std::string* error = nullptr,
                                             std::size_t max_depth = kJsonDepth);

// Appends `text` to `out` as a JSON string, quoted and escaped, and then `after` as it stands.
// `out` grows once, by what both need, so that a long log is never held twice over while it
// is written.
void append_json_string(std::string& out, std::string_view text, std::string_view after = {});

// `text` as a JSON string.
std::string json_string(std::string_view text);

}  // namespace kilnbox
