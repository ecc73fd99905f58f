// The packaging run end to end, through the platform's runner against the fake pyinstaller:
// what PyInstaller receives and how what it does becomes the reply. The cases of each behaviour
// are tabled in packaging_run_test.cpp, against a stand-in runner.

#include <gtest/gtest.h>

#include "builder.h"
#include "cases.h"
#include "fakes.h"

namespace kilnbox {
namespace {

using namespace std::string_literals;
using test::FakeTools;

constexpr std::string_view kNoScript = "未添加python脚本文件！";

Builder with_script(std::string script) {
  Builder cfg;
  cfg.script_file = std::move(script);
  return cfg;
}

// The list's composition is tabled against a stand-in runner; here the fake pyinstaller
// receives that list, every entry as it was composed.
TEST(RunPyinstaller, HandsAFullyFilledRecordEveryOptionInOrder) {
  FakeTools tools;
  tools.record("pyinstaller");
  const Builder cfg = test::fully_filled();
  run_pyinstaller(cfg);
  EXPECT_EQ(tools.arguments("pyinstaller"), pyinstaller_arguments(cfg));
}

TEST(RunPyinstaller, PassesTextsThatAShellWouldInterpretLiterally) {
  FakeTools tools;
  tools.record("pyinstaller");
  Builder cfg = with_script("a & b; $(rm -rf x) `y` \"q\" 'z'.py");
  cfg.target_name = "$HOME|*";
  run_pyinstaller(cfg);
  const auto arguments = tools.arguments("pyinstaller").value();
  ASSERT_GE(arguments.size(), 3u);
  EXPECT_EQ(arguments[1], "$HOME|*");
  EXPECT_EQ(arguments.back(), "a & b; $(rm -rf x) `y` \"q\" 'z'.py");
}

TEST(RunPyinstaller, AnswersTheLogAndNeverWhatPyinstallerWritesOnStandardOutput) {
  FakeTools tools;
  tools.set_stdout("pyinstaller", "stdout only");
  tools.set_stderr("pyinstaller", "INFO: done\r\n\xd6\xd0 gbk\n");
  Builder cfg = with_script("main.py");
  cfg.dist_path = "/d";
  EXPECT_EQ(run_pyinstaller(cfg),
            CommandReply::resolved("打包成功!\n\n位置： /d\n\nINFO: done\r\n\uFFFD\uFFFD gbk\n"));
  tools.set_exit_code("pyinstaller", 1);
  EXPECT_EQ(build(cfg), CommandReply::rejected("INFO: done\r\n\uFFFD\uFFFD gbk\n"));
}

TEST(RunPyinstaller, KeepsALargeLogWhole) {
  FakeTools tools;
  tools.set_stderr_size("pyinstaller", 16u << 20);
  tools.set_stdout_size("pyinstaller", 16u << 20);
  tools.set_exit_code("pyinstaller", 1);
  const CommandReply reply = run_pyinstaller(with_script("main.py"));
  EXPECT_FALSE(reply.success);
  EXPECT_EQ(reply.text.size(), 16u << 20);
}

TEST(Build, StartsNothingForABlankScript) {
  FakeTools tools;
  tools.record("pyinstaller");
  EXPECT_EQ(build(with_script("\u3000\u00a0\t\r\n")),
            CommandReply::rejected(std::string(kNoScript)));
  EXPECT_FALSE(tools.arguments("pyinstaller").has_value()) << "pyinstaller was started";
}

TEST(Build, AnswersTheRunnersOwnFailuresBeforeStartingAnything) {
  {
    FakeTools tools(test::kNoTools);
    EXPECT_EQ(build(with_script("main.py")), CommandReply::rejected("program not found"));
  }
  FakeTools tools;
  tools.record("pyinstaller");
  Builder cfg = with_script("main.py");
  cfg.target_name = "a\0b"s;
  EXPECT_EQ(build(cfg), CommandReply::rejected("nul byte found in provided data"));
  EXPECT_FALSE(tools.arguments("pyinstaller").has_value());
}

}  // namespace
}  // namespace kilnbox
