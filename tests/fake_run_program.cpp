#include "fake_run_program.h"

namespace kilnbox {

namespace testing {

FakeRunner& fake_runner() {
  static FakeRunner runner;
  return runner;
}

}  // namespace testing

RunResult run_program(std::string_view program, const std::vector<std::string>& arguments,
                      Capture capture, std::string error_head) {
  testing::FakeRunner& runner = testing::fake_runner();
  ++runner.calls;
  runner.capture = capture;
  runner.program = program;
  runner.arguments = arguments;
  RunResult result = runner.next;
  // The kept log starts with the head, as the real runner's does.
  if (result.output) result.output->standard_error.insert(0, error_head);
  return result;
}

}  // namespace kilnbox
