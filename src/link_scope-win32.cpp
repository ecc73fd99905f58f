#include "link_scope.h"

#include <regex>

namespace kilnbox {

// There is no GLib on Windows: the standard library's ECMAScript engine runs the pattern. Its
// `\w` knows ASCII letters only, and its `.` stops at "\r" as well as at "\n".
struct LinkScope::Pattern {
  std::regex regex;
};

std::optional<LinkScope> LinkScope::compile(std::string_view pattern, std::string* error) {
  try {
    auto compiled = std::make_shared<Pattern>();
    compiled->regex = std::regex(pattern.begin(), pattern.end(), std::regex::ECMAScript);
    return LinkScope(std::move(compiled));
  } catch (const std::regex_error& failure) {
    if (error != nullptr) *error = failure.what();
    return std::nullopt;
  }
}

bool LinkScope::matches(std::string_view address) const {
  return std::regex_search(address.begin(), address.end(), pattern_->regex);
}

}  // namespace kilnbox
