#include "link_scope.h"

#include <glib.h>

namespace kilnbox {

// GLib's PCRE-based engine: `\w` takes in the letters and digits of every script.
struct LinkScope::Pattern {
  GRegex* regex = nullptr;
  ~Pattern() {
    if (regex != nullptr) g_regex_unref(regex);
  }
};

std::optional<LinkScope> LinkScope::compile(std::string_view pattern, std::string* error) {
  auto compiled = std::make_shared<Pattern>();
  GError* failure = nullptr;
  // Line feed as the only line end: `.` then stops at "\n" and nowhere else.
  compiled->regex =
      g_regex_new(std::string(pattern).c_str(),
                  static_cast<GRegexCompileFlags>(G_REGEX_OPTIMIZE | G_REGEX_NEWLINE_LF),
                  G_REGEX_MATCH_DEFAULT, &failure);
  if (compiled->regex == nullptr) {
    if (error != nullptr) *error = failure != nullptr ? failure->message : "invalid pattern";
    g_clear_error(&failure);
    return std::nullopt;
  }
  return LinkScope(std::move(compiled));
}

bool LinkScope::matches(std::string_view address) const {
  // GRegex works on UTF-8 text ending in a nul.
  std::string text(address);
  return g_regex_match(pattern_->regex, text.c_str(), G_REGEX_MATCH_DEFAULT, nullptr) != FALSE;
}

}  // namespace kilnbox
