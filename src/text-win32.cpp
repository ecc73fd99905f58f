/*
 * Converts between UTF-8 and UTF-16 through the Win32 code-page calls and turns system error codes
 * into UTF-8 texts. Each conversion first asks for the needed length, then fills a buffer of that
 * size. widen replaces ill-formed bytes, while narrow refuses ill-formed units. os_error_text
 * takes the system's message, trims trailing white space, narrows it, and falls back to a numbered
 * text when either step fails.
 */
#include "text-win32.h"

#include <windows.h>

#include "text.h"

namespace kilnbox::win32 {

std::wstring widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  // The conversions take int lengths, so inputs must fit in an int.
  const int size = static_cast<int>(utf8.size());
  const int units = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, out.data(), units);
  return out;
}

std::optional<std::string> narrow(std::wstring_view utf16) {
  // An empty input returns at once, since a zero result from the call below is read as failure.
  if (utf16.empty()) return std::string();
  const int size = static_cast<int>(utf16.size());
  // WC_ERR_INVALID_CHARS makes a lone surrogate fail the call, which returns 0 and so gives
  // nothing.
  const int bytes = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16.data(), size, nullptr,
                                        0, nullptr, nullptr);
  if (bytes <= 0) return std::nullopt;
  std::string out(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16.data(), size, out.data(), bytes, nullptr,
                      nullptr);
  return out;
}

SystemMessage system_message(unsigned long code) {
  wchar_t* buffer = nullptr;
  const DWORD flags =
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  // With ALLOCATE_BUFFER the buffer argument receives a pointer to the system's allocation.
  const DWORD length =
      FormatMessageW(flags, nullptr, code, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  SystemMessage message;
  // A zero length means the call failed; GetLastError is read right away, before another call can
  // change it.
  if (length == 0) {
    message.format_error = GetLastError();
    return message;
  }
  message.text = std::wstring(buffer, length);
  // The text was copied above, so the system's allocation can be freed.
  LocalFree(buffer);
  return message;
}

std::string os_error_text(unsigned long code, const SystemMessage& message) {
  const std::string number = std::to_string(code);
  std::string text;
  if (!message.text) {
    text = "OS Error " + number + " (FormatMessageW() returned error " +
           std::to_string(message.format_error) + ")";
  } else {
    std::wstring_view units = *message.text;
    // Surrogates are never white space, so unit-wise trimming is exact.
    while (!units.empty() && is_white_space(static_cast<char32_t>(units.back()))) {
      units.remove_suffix(1);
    }
    const std::optional<std::string> utf8 = narrow(units);
    // For example, code 5 with the message "Access is denied.\r\n" gives "Access is denied. (os
    // error 5)".
    text = utf8 ? *utf8 : "OS Error " + number + " (FormatMessageW() returned invalid UTF-16)";
  }
  return text + " (os error " + number + ")";
}

std::string os_error_text(unsigned long code) {
  return os_error_text(code, system_message(code));
}

}  // namespace kilnbox::win32
