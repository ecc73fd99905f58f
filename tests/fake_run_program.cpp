#include "fake_run_program.h"

namespace kilnbox {

namespace testing {

FakeRunner& fake_runner() {
  static FakeRunner runner;
  return runner;
}

}  // namespace testing

RunResult run_program(std::string_view program, const std::vector<std::string>& arguments,
                      Capture capture) {
  testing::FakeRunner& runner = testing::fake_runner();
  ++runner.calls;
  runner.capture = capture;
  runner.program = program;
  runner.arguments = arguments;
  return runner.next;
}

}  // namespace kilnbox
