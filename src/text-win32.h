#pragma once
// Text work of the Win32 platform layer: UTF-8 and UTF-16 conversions and the system's
// error texts. Windows only (wchar_t is one UTF-16 unit there).

#include <optional>
#include <string>
#include <string_view>

namespace kilnbox::win32 {

// UTF-8 to UTF-16; each ill-formed byte sequence becomes U+FFFD.
std::wstring widen(std::string_view utf8);

// UTF-16 to UTF-8; nothing when a unit does not form a character (a lone surrogate).
std::optional<std::string> narrow(std::wstring_view utf16);

// What FormatMessageW gave for an error code: its text, or the error it failed with.
struct SystemMessage {
  std::optional<std::wstring> text;
  unsigned long format_error = 0;
};

// The system's message for `code` from its own message table, in the language it picks.
SystemMessage system_message(unsigned long code);

// "<message> (os error <code>)": the message without trailing white space, or one of the
// fall-back forms when the system gave no text or a text that is not valid UTF-16.
std::string os_error_text(unsigned long code, const SystemMessage& message);

// The same, with the system's own message for `code`.
std::string os_error_text(unsigned long code);

}  // namespace kilnbox::win32
