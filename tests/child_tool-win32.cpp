// A child program for the Win32 runner's tests; its first argument says what it does:
//   args            writes every later argument, as CommandLineToArgvW splits its command line,
//                   each followed by a nul byte
//   exit N          ends with exit code N (decimal, or hexadecimal after "0x"; all 32 bits)
//   flood N         writes N bytes to standard output and N to standard error, in turns
//   input           writes the type of its standard input and how many bytes it read from it
//   handle N        writes "open" when N is a valid handle number in this process, else "closed"
//   where           writes the full path of its own executable
//   hello           writes "out" to standard output and "err" to standard error
#include <windows.h>
// After windows.h, which they need.
#include <shellapi.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string utf8(const wchar_t* text) {
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), bytes, nullptr, nullptr);
  out.pop_back();  // the terminating nul
  return out;
}

void write(DWORD which, const std::string& bytes) {
  const HANDLE stream = GetStdHandle(which);
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD written = 0;
    const auto chunk = static_cast<DWORD>(bytes.size() - done);
    if (!WriteFile(stream, bytes.data() + done, chunk, &written, nullptr)) ExitProcess(90);
    done += written;
  }
}

unsigned long number(const std::string& text) {
  return std::strtoul(text.c_str(), nullptr, 0);
}

// Standard output carries 'o' and standard error 'e', each block ending in a line feed.
void flood(unsigned long total) {
  constexpr std::size_t kBlock = 65536;
  std::string out(kBlock, 'o'), err(kBlock, 'e');
  out.back() = err.back() = '\n';
  for (unsigned long done = 0; done < total;) {
    const std::size_t size = std::min<std::size_t>(kBlock, total - done);
    write(STD_OUTPUT_HANDLE, out.substr(0, size));
    write(STD_ERROR_HANDLE, err.substr(0, size));
    done += static_cast<unsigned long>(size);
  }
}

void input() {
  const HANDLE stream = GetStdHandle(STD_INPUT_HANDLE);
  const DWORD type = GetFileType(stream);
  std::size_t total = 0;
  char buffer[4096];
  DWORD count = 0;
  while (ReadFile(stream, buffer, sizeof buffer, &count, nullptr) && count > 0) total += count;
  write(STD_OUTPUT_HANDLE, std::to_string(type) + " " + std::to_string(total));
}

}  // namespace

int main() {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  for (int i = 0; i < count; ++i) args.push_back(utf8(wide[i]));
  LocalFree(wide);
  if (args.size() < 2) return 2;
  const std::string& mode = args[1];
  if (mode == "args") {
    std::string out;
    for (std::size_t i = 2; i < args.size(); ++i) out += args[i] + '\0';
    write(STD_OUTPUT_HANDLE, out);
  } else if (mode == "exit" && args.size() == 3) {
    ExitProcess(static_cast<UINT>(number(args[2])));
  } else if (mode == "flood" && args.size() == 3) {
    flood(number(args[2]));
  } else if (mode == "input") {
    input();
  } else if (mode == "handle" && args.size() == 3) {
    DWORD flags = 0;
    const auto handle = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(number(args[2])));
    write(STD_OUTPUT_HANDLE, GetHandleInformation(handle, &flags) ? "open" : "closed");
  } else if (mode == "where") {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    write(STD_OUTPUT_HANDLE, utf8(path));
  } else if (mode == "hello") {
    write(STD_OUTPUT_HANDLE, "out");
    write(STD_ERROR_HANDLE, "err");
  } else {
    return 2;
  }
  return 0;
}
