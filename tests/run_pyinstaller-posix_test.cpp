// The packaging run against a fake pyinstaller ended by a signal, which only POSIX systems have.

#include <gtest/gtest.h>

#include <csignal>

#include "builder.h"
#include "fakes.h"

namespace kilnbox {
namespace {

TEST(RunPyinstaller, RejectsARunEndedByASignalWithItsLog) {
  test::FakeTools tools;
  tools.set_stderr("pyinstaller", "partial log");
  tools.set_signal("pyinstaller", SIGKILL);
  Builder cfg;
  cfg.script_file = "main.py";
  EXPECT_EQ(run_pyinstaller(cfg), CommandReply::rejected("partial log"));
}

}  // namespace
}  // namespace kilnbox
