// The packaging run end to end, through the platform's runner against the fake pyinstaller:
// what PyInstaller receives and how what it does becomes the reply. The cases of each behaviour
// are tabled in packaging_run_test.cpp, against a stand-in runner.

#include <gtest/gtest.h>

#include <csignal>

#include "builder.h"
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

Builder fully_filled() {
  Builder cfg;
  cfg.script_file = "/src/my app/main.py";
  cfg.target_name = " My App ";
  cfg.work_path = "/tmp/work dir";
  cfg.dist_path = "/tmp/dist";
  cfg.spec_path = "/tmp/spec";
  cfg.clean = true;
  cfg.log_level = "DEBUG";
  cfg.one_file = true;
  cfg.contents_dir = "lib";
  cfg.add_data = "a.txt:.\r\nimages/*.png:images\n";
  cfg.splash_img_file = "/img/splash.png";
  cfg.no_console = true;
  cfg.icon_file = "/img/app.ico";
  cfg.hidden_import_modules = "numpy, pandas,,";
  cfg.debug = "imports";
  return cfg;
}

TEST(RunPyinstaller, HandsAFullyFilledRecordEveryOptionInOrder) {
  FakeTools tools;
  tools.record("pyinstaller");
  run_pyinstaller(fully_filled());
  EXPECT_EQ(tools.arguments("pyinstaller"), (std::vector<std::string>{"--name",
                                                                      " My App ",
                                                                      "--workpath",
                                                                      "/tmp/work dir",
                                                                      "--distpath",
                                                                      "/tmp/dist",
                                                                      "--specpath",
                                                                      "/tmp/spec",
                                                                      "--noconfirm",
                                                                      "--clean",
                                                                      "--log-level",
                                                                      "DEBUG",
                                                                      "--onefile",
                                                                      "--contents-directory",
                                                                      "lib",
                                                                      "--splash",
                                                                      "/img/splash.png",
                                                                      "--noconsole",
                                                                      "--icon",
                                                                      "/img/app.ico",
                                                                      "--debug",
                                                                      "imports",
                                                                      "--hidden-import",
                                                                      "numpy",
                                                                      "--hidden-import",
                                                                      "pandas",
                                                                      "--hidden-import",
                                                                      "",
                                                                      "--hidden-import",
                                                                      "",
                                                                      "--add-data",
                                                                      "a.txt:.",
                                                                      "--add-data",
                                                                      "images/*.png:images",
                                                                      "--add-data",
                                                                      "",
                                                                      "/src/my app/main.py"}));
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

#ifndef _WIN32
TEST(RunPyinstaller, RejectsARunEndedByASignalWithItsLog) {
  FakeTools tools;
  tools.set_stderr("pyinstaller", "partial log");
  tools.set_signal("pyinstaller", SIGKILL);
  EXPECT_EQ(run_pyinstaller(with_script("main.py")), CommandReply::rejected("partial log"));
}
#endif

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
