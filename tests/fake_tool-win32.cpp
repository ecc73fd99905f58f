// The fake tool's platform part on Windows: a wide entry, binary standard streams.

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "fake_tool.h"

namespace fake_tool {
namespace {

std::string to_utf8(const wchar_t* text) {
  // With length -1 the input counts up to and including its terminating NUL, so the first call
  // gives the needed size with the NUL included. The string keeps one byte fewer, and the second
  // call writes the NUL into the string's own terminator slot.
  const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length > 0 ? length - 1 : 0), '\0');
  if (length > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), length, nullptr, nullptr);
  return out;
}

}  // namespace

std::filesystem::path own_path() {
  // 32768 wide characters is the longest path Windows allows, and the buffer is cut to the length
  // the call returns.
  std::wstring buffer(32768, L'\0');
  const DWORD length =
      GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  buffer.resize(length);
  return std::filesystem::path(buffer);
}

std::string open_descriptors() {
  // Windows has no descriptor numbers to list, so the list is empty.
  return {};
}

std::string environment_block() {
  std::string block;
  // The wide environment is converted entry by entry to UTF-8, each entry followed by one NUL
  // byte.
  for (wchar_t** entry = _wenviron; entry && *entry; ++entry) block += to_utf8(*entry) + '\0';
  return block;
}

}  // namespace fake_tool

int wmain(int argc, wchar_t** argv) {
  // Binary mode stops the C runtime from turning "\n" into "\r\n" or reading it back, so the bytes
  // written and recorded match the setting files exactly.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  _setmode(_fileno(stdin), _O_BINARY);
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(fake_tool::to_utf8(argv[i]));
  return fake_tool::run(arguments);
}
