// A stand-in for python and pyinstaller in tests. Copied under the tool's name into a folder of
// its own, it reads its behaviour from files beside itself named "<tool>.<setting>":
//   stdout, stderr        bytes to write to that stream (written as they are)
//   stdout-size, stderr-size
//                         decimal byte count: the stream's bytes (or a line of text when there
//                         is no stdout/stderr file) repeated up to that size
//   sleep                 milliseconds to wait before writing anything
//   exit                  decimal exit code (0 when missing)
//   signal                decimal signal number to end with after writing (POSIX)
//   record                when present: write "<tool>.argv" (every argument after the program
//                         name, each followed by one NUL byte), "<tool>.cwd", "<tool>.env"
//                         (the environment, each entry followed by NUL), "<tool>.stdin" (what
//                         standard input held) and, on POSIX, "<tool>.fds" (descriptors above 2
//                         that were open at start, one a line)
// Both streams are written in alternating chunks, so a reader that drains only one of them at
// a time blocks the tool. The Windows build uses it as "<tool>.exe"; what differs by platform
// (its own path, what it inherited, its entry) is in fake_tool-posix.cpp and fake_tool-win32.cpp.

#include "fake_tool.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace fake_tool {
namespace {

constexpr std::size_t kChunk = 64 * 1024;
constexpr std::string_view kLine = "fake tool output line 0123456789 abcdefghijklmnopqrstuvwxyz\n";

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

long long read_number(const fs::path& path, long long fallback) {
  const auto text = read_file(path);
  if (!text || text->empty()) return fallback;
  return std::strtoll(text->c_str(), nullptr, 10);
}

// The bytes one stream writes, produced chunk by chunk from a pattern repeated up to a size.
struct Source {
  std::string pattern;
  std::size_t size = 0;
  std::size_t written = 0;
  std::string block;  // the pattern repeated, at least kChunk plus one pattern long

  bool done() const { return written >= size; }

  void write_chunk(std::FILE* stream) {
    if (block.empty()) {
      while (block.size() < kChunk + pattern.size()) block += pattern;
    }
    const std::size_t offset = written % pattern.size();
    const std::size_t count = std::min(kChunk, size - written);
    std::fwrite(block.data() + offset, 1, count, stream);
    written += count;
  }
};

Source make_source(const fs::path& base, const std::string& stream) {
  Source source;
  const auto bytes = read_file(base.string() + "." + stream);
  const long long size = read_number(base.string() + "." + stream + "-size", -1);
  if (size >= 0) {
    source.pattern = bytes && !bytes->empty() ? *bytes : std::string(kLine);
    source.size = static_cast<std::size_t>(size);
  } else if (bytes) {
    source.pattern = *bytes;
    source.size = bytes->size();
  }
  return source;
}

void record(const fs::path& base, const std::vector<std::string>& arguments,
            const std::string& descriptors) {
  std::string argv;
  for (const std::string& argument : arguments) argv += argument + '\0';
  write_file(base.string() + ".argv", argv);
  const std::u8string cwd = fs::current_path().u8string();
  write_file(base.string() + ".cwd", std::string(cwd.begin(), cwd.end()));
  write_file(base.string() + ".env", environment_block());
  write_file(base.string() + ".fds", descriptors);
  std::string input;
  char buffer[4096];
  std::size_t count = 0;
  while ((count = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) input.append(buffer, count);
  write_file(base.string() + ".stdin", input);
}

}  // namespace

int run(const std::vector<std::string>& arguments) {
  const std::string descriptors = open_descriptors();
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  const fs::path self = own_path();
  fs::path base = self.parent_path() / self.stem();
  if (fs::exists(base.string() + ".record")) record(base, arguments, descriptors);
  const long long sleep_ms = read_number(base.string() + ".sleep", 0);
  if (sleep_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(sleep_ms));

  Source out = make_source(base, "stdout");
  Source err = make_source(base, "stderr");
  while (!out.done() || !err.done()) {
    if (!out.done()) out.write_chunk(stdout);
    if (!err.done()) err.write_chunk(stderr);
  }
  std::fflush(stdout);
  std::fflush(stderr);

  const long long signal_number = read_number(base.string() + ".signal", 0);
  if (signal_number > 0) std::raise(static_cast<int>(signal_number));
  return static_cast<int>(read_number(base.string() + ".exit", 0));
}

}  // namespace fake_tool
