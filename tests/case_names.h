#pragma once
// Short, single-line names for table cases, so that CTest lists each case readably.

#include <cctype>
#include <cstdio>
#include <ostream>
#include <string_view>

namespace kilnbox::testing {

// Writes `text` for a test name: letters, digits and plain punctuation as they are,
// every other byte as %XX (test runners read backslashes, quotes, brackets and semicolons in
// names specially); cut after `limit` bytes. The empty text reads "(empty)".
inline void print_case_text(std::string_view text, std::ostream* os, std::size_t limit = 24) {
  if (text.empty()) *os << "(empty)";
  constexpr std::string_view kPlain = "-_.,:'/+=(){}!?*&<>|~^@$";
  for (char c : text.substr(0, limit)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80 && (std::isalnum(byte) || kPlain.find(c) != std::string_view::npos)) {
      *os << c;
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", byte);
      *os << hex;
    }
  }
  if (text.size() > limit) *os << "...(" << text.size() << " bytes)";
}

}  // namespace kilnbox::testing
