#pragma once
// Parsing a command message's JSON text into a value: objects keep their members in message
// order (a name given twice keeps its first place and takes the later value), integers that
// fit 64 bits stay integers, every other number is a double, and -0 reads as the double -0.0.

#include <optional>
#include <string>
#include <string_view>

#include <boost/json/value.hpp>

namespace kilnbox {

// The parsed value, or nothing with `*error` (when given) set to the parser's message.
std::optional<boost::json::value> parse_json(std::string_view text, std::string* error = nullptr);

}  // namespace kilnbox
