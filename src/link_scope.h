#pragma once
// Which addresses pages may have opened in the system's default program: those that match the
// link pattern. Pages may start no program. The pattern runs on the platform's regular
// expression engine (link_scope-posix.cpp: GLib's; link_scope-win32.cpp: the standard library's).

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "text.h"

namespace kilnbox {

// The pattern an address must match to be opened.
inline constexpr std::string_view kLinkPattern = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";

// A compiled link pattern, shared read-only by copies.
class LinkScope {
 public:
  // Compiles `pattern`; nothing (with `*error` set) when it is not a valid expression.
  static std::optional<LinkScope> compile(std::string_view pattern, std::string* error = nullptr);

  // True when `address` matches. Only UTF-8 text without a nul can match, on any engine.
  bool allows(std::string_view address) const {
    return address.find('\0') == std::string_view::npos && is_valid_utf8(address) &&
           matches(address);
  }

 private:
  struct Pattern;
  // The platform's engine on text that allows() has let through.
  bool matches(std::string_view address) const;
  explicit LinkScope(std::shared_ptr<const Pattern> pattern) : pattern_(std::move(pattern)) {}
  std::shared_ptr<const Pattern> pattern_;
};

}  // namespace kilnbox
