// Runs the program named by its first argument through the Win32 runner, with the later
// arguments, and writes what came back into the file named by its second argument: the
// child's standard output, or "failure: " and the failure text.
#include <fstream>
#include <string>
#include <vector>

#include "process.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::vector<std::string> arguments(argv + 3, argv + argc);
  const kilnbox::RunResult result = kilnbox::run_program(argv[1], arguments);
  std::ofstream(argv[2], std::ios::binary)
      << (result.ok() ? result.output->standard_output : "failure: " + result.failure);
  return 0;
}
