// UTF-16 conversions and the system's error texts.
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "text-win32.h"

namespace kilnbox::win32 {
namespace {

// Each text is well-formed UTF-8: the empty string, CJK characters, a four-byte emoji that widens
// to a surrogate pair, and two non-ASCII blanks, so widening and then narrowing must give back the
// same bytes.
TEST(Win32Text, WellFormedTextRoundTrips) {
  for (const std::string text : {"", "plain", "中文", "emoji 😀", "\u00a0\u3000"}) {
    EXPECT_EQ(narrow(widen(text)), text);
  }
}

// The literal is split so "b" is not read as another hex digit of \xff; the lone 0xFF byte becomes
// one U+FFFD and the letters around it stay.
TEST(Win32Text, IllFormedUtf8BecomesReplacementCharacters) {
  EXPECT_EQ(widen("a\xff"
                  "b"),
            L"a\uFFFD"
            L"b");
}

// narrow answers nullopt rather than a replacement for an unpaired surrogate, whether it is a high
// one between letters or a low one alone.
TEST(Win32Text, LoneSurrogateIsNoText) {
  EXPECT_EQ(narrow(std::wstring(L"a") + wchar_t(0xD800) + L"b"), std::nullopt);
  EXPECT_EQ(narrow(std::wstring(1, wchar_t(0xDC00))), std::nullopt);
}

// What FormatMessageW itself gives, without any of the layer's work.
std::wstring format_message(DWORD code) {
  wchar_t buffer[4096];
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, code, 0, buffer, 4096, nullptr);
  // FormatMessageW returns the count of characters written, or zero on failure, so a code without
  // a message gives an empty string, which the caller asserts against.
  return std::wstring(buffer, length);
}

TEST(Win32Text, ErrorTextIsTheSystemsMessageTrimmedWithTheCode) {
  for (const DWORD code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_BAD_EXE_FORMAT,
                           ERROR_INVALID_PARAMETER, ERROR_NOT_ENOUGH_MEMORY}) {
    std::wstring message = format_message(code);
    ASSERT_FALSE(message.empty()) << code;
    // The system ends its messages with a line end, sometimes after a blank.
    message.erase(message.find_last_not_of(L" \t\r\n") + 1);
    // The expected form is the trimmed system message in UTF-8, then " (os error N)" with the
    // decimal code.
    EXPECT_EQ(os_error_text(code), *narrow(message) + " (os error " + std::to_string(code) + ")");
  }
}

TEST(Win32Text, CodeWithoutMessageNamesFormatMessagesOwnError) {
  constexpr DWORD kCode = 0x2000BEEF;  // a customer code: the system table has no text for it
  wchar_t buffer[4096];
  // The premise is checked first: FormatMessageW must fail for this code, and GetLastError is read
  // straight after, before another call can overwrite it.
  ASSERT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           kCode, 0, buffer, 4096, nullptr),
            0u);
  const DWORD format_error = GetLastError();
  EXPECT_EQ(os_error_text(kCode),
            "OS Error " + std::to_string(kCode) + " (FormatMessageW() returned error " +
                std::to_string(format_error) + ") (os error " + std::to_string(kCode) + ")");
}

SystemMessage message_text(std::wstring text) {
  SystemMessage message;
  message.text = std::move(text);
  return message;
}

// These cases hand os_error_text a prepared message instead of asking the system: any trailing
// blanks are trimmed, including U+3000 and U+00A0, while leading blanks stay; an empty text still
// gets the suffix; a missing text reports the error carried beside it; a lone surrogate reports
// invalid UTF-16.
TEST(Win32Text, FallBackAndTrimmingForms) {
  const std::vector<std::pair<SystemMessage, std::string>> cases = {
      {message_text(L"Access is denied.\r\n"), "Access is denied. (os error 5)"},
      {message_text(L" Lead kept\t \u3000\u00a0\r\n"), " Lead kept (os error 5)"},
      {message_text(L""), " (os error 5)"},
      {SystemMessage{std::nullopt, 317},
       "OS Error 5 (FormatMessageW() returned error 317) (os error 5)"},
      {message_text(std::wstring(L"bad ") + wchar_t(0xD800)),
       "OS Error 5 (FormatMessageW() returned invalid UTF-16) (os error 5)"},
  };
  for (const auto& [message, text] : cases) EXPECT_EQ(os_error_text(5, message), text);
}

}  // namespace
}  // namespace kilnbox::win32
