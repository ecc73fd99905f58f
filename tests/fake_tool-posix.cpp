// The fake tool's platform part on POSIX systems.

#include <fcntl.h>
#include <unistd.h>

#include "fake_tool.h"

// The process environment, which POSIX provides without a declaration in any header.
extern char** environ;

namespace fake_tool {

std::filesystem::path own_path() {
  // Reads the link that Linux's /proc gives for the running executable.
  return std::filesystem::read_symlink("/proc/self/exe");
}

std::string open_descriptors() {
  std::string list;
  // `F_GETFD` returns -1 for a descriptor that is not open, so this lists the open descriptors
  // from 3 up to 1023.
  for (int fd = 3; fd < 1024; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) list += std::to_string(fd) + "\n";
  }
  return list;
}

std::string environment_block() {
  std::string block;
  // Each entry is followed by one NUL byte, so entries that hold newlines stay separable.
  for (char** entry = environ; entry && *entry; ++entry) block += std::string(*entry) + '\0';
  return block;
}

}  // namespace fake_tool

int main(int argc, char** argv) {
  // Skips the program name when there is one, and gives an empty list when `argc` is 0.
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  return fake_tool::run(arguments);
}
