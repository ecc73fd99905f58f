// The packaging run against the fake pyinstaller: what PyInstaller receives and how its exit
// code and log become the reply.

#include <gtest/gtest.h>

#include <csignal>

#include "builder.h"
#include "fake_tools.h"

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

TEST(RunPyinstaller, HandsAnAllDefaultRecordTheShortList) {
  FakeTools tools;
  tools.record("pyinstaller");
  run_pyinstaller(with_script("/src/main.py"));
  EXPECT_EQ(tools.arguments("pyinstaller"),
            (std::vector<std::string>{"--noconfirm", "--onedir", "--contents-directory", ".",
                                      "--icon", "NONE", "/src/main.py"}));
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

struct AnswerRow {
  std::string dist_path;
  int exit_code;
  std::string log;
  CommandReply expected;
};

TEST(RunPyinstaller, TurnsTheExitCodeAndTheLogIntoTheReply) {
  const AnswerRow rows[] = {
      {"/tmp/dist", 0, "", CommandReply::resolved("打包成功!\n\n位置： /tmp/dist\n\n")},
      {"/tmp/dist", 0, "INFO: done\r\nINFO: ok\n",
       CommandReply::resolved("打包成功!\n\n位置： /tmp/dist\n\nINFO: done\r\nINFO: ok\n")},
      {"  ", 0, "log", CommandReply::resolved("打包成功!\n\n位置：   \n\nlog")},
      {"", 0, "log", CommandReply::resolved("打包成功!\n\n位置： \n\nlog")},
      {"/tmp/dist", 1, "ERROR: script not found\n",
       CommandReply::rejected("ERROR: script not found\n")},
      {"/tmp/dist", 1, "", CommandReply::rejected("")},
      {"/tmp/dist", 2, "  spaced  \n", CommandReply::rejected("  spaced  \n")},
      {"/tmp/dist", 1, "\xd6\xd0\xce\xc4 gbk text\n",
       CommandReply::rejected("\uFFFD\uFFFD\uFFFD\uFFFD gbk text\n")},
      {"/d", 0, "bad \xe4\xb8 end",
       CommandReply::resolved("打包成功!\n\n位置： /d\n\nbad \uFFFD end")},
      {"/d", 1, "nul\0inside"s, CommandReply::rejected("nul\0inside"s)},
  };
  FakeTools tools;
  for (const AnswerRow& row : rows) {
    Builder cfg = with_script("main.py");
    cfg.dist_path = row.dist_path;
    tools.set_exit_code("pyinstaller", row.exit_code);
    tools.set_stderr("pyinstaller", row.log);
    EXPECT_EQ(run_pyinstaller(cfg), row.expected) << row.log;
  }
}

TEST(RunPyinstaller, NeverShowsWhatPyinstallerWritesOnStandardOutput) {
  FakeTools tools;
  tools.set_stdout("pyinstaller", "stdout only");
  Builder cfg = with_script("main.py");
  cfg.dist_path = "/d";
  EXPECT_EQ(run_pyinstaller(cfg), CommandReply::resolved("打包成功!\n\n位置： /d\n\n"));
  tools.set_exit_code("pyinstaller", 1);
  EXPECT_EQ(run_pyinstaller(cfg), CommandReply::rejected(""));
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
  for (const std::string script : {"", "   ", "\u3000\u00a0\t\r\n"}) {
    EXPECT_EQ(build(with_script(script)), CommandReply::rejected(std::string(kNoScript)));
    EXPECT_EQ(run_pyinstaller(with_script(script)), CommandReply::rejected(std::string(kNoScript)));
  }
  EXPECT_FALSE(tools.arguments("pyinstaller").has_value()) << "pyinstaller was started";
}

TEST(Build, AnswersNotFoundWithoutPyinstaller) {
  FakeTools tools(test::kNoTools);
  EXPECT_EQ(build(with_script("main.py")), CommandReply::rejected("program not found"));
}

TEST(Build, RefusesANulByteInAFieldBeforeStartingAnything) {
  FakeTools tools;
  tools.record("pyinstaller");
  Builder cfg = with_script("main.py");
  cfg.target_name = "a\0b"s;
  EXPECT_EQ(build(cfg), CommandReply::rejected("nul byte found in provided data"));
  EXPECT_FALSE(tools.arguments("pyinstaller").has_value());
}

TEST(Build, AnswersWhatTheRunAnswers) {
  FakeTools tools;
  tools.set_stderr("pyinstaller", "built");
  Builder cfg = with_script("main.py");
  cfg.dist_path = "/out";
  EXPECT_EQ(build(cfg), CommandReply::resolved("打包成功!\n\n位置： /out\n\nbuilt"));
}

}  // namespace
}  // namespace kilnbox
