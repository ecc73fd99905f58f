// The packaging run against the fake pyinstaller on PATH, through the real child runner.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "builder.h"
#include "fake_tools.h"
#include "json.h"

namespace kilnbox {
namespace {

using test::FakeTools;

// The rejection text for a blank script, compared byte for byte.
constexpr const char* kNoScript = "未添加python脚本文件！";

// Every other field stays blank.
Builder script_only(std::string script = "main.py") {
  Builder b;
  b.script_file = std::move(script);
  return b;
}

TEST(PackagingEndToEnd, PyinstallerReceivesEveryArgumentExactlyAsComposed) {
  // The default FakeTools installs python and pyinstaller and leaves PATH holding only the fake
  // folder, so build's real runner finds the fake pyinstaller.
  FakeTools tools;
  tools.record("pyinstaller");
  // Blanks around texts, spaces, backslashes, an ideographic space, empty list entries, quotes and
  // CRLF must all arrive unchanged, so nothing re-quotes or re-splits the arguments on the way to
  // the child.
  Builder b = script_only(" C:\\my project\\main.py ");
  b.target_name = " my app ";
  b.dist_path = "out dir\\";
  b.contents_dir = "\u3000";
  b.hidden_import_modules = "a,,b, ";
  b.add_data = "x \"y\"\r\nz\\\n";
  b.one_file = true;
  ASSERT_TRUE(build(b).success);
  EXPECT_EQ(tools.arguments("pyinstaller"), pyinstaller_arguments(b));
}

TEST(PackagingEndToEnd, ExitZeroReportsTheFolderAndTheLogButNeverTheOutput) {
  FakeTools tools;
  // Standard output is set only so that the test can show it never reaches the reply.
  tools.set_stdout("pyinstaller", "standard output is never shown");
  tools.set_stderr("pyinstaller", "INFO: PyInstaller: 6.5.0\r\nINFO: done\n");
  Builder b = script_only();
  // The folder keeps its blanks inside the report, which is why two spaces follow the colon.
  b.dist_path = " /tmp/输出 ";
  EXPECT_EQ(build(b), CommandReply::resolved("打包成功!\n\n位置：  /tmp/输出 \n\n"
                                             "INFO: PyInstaller: 6.5.0\r\nINFO: done\n"));
}

TEST(PackagingEndToEnd, AFailedRunAnswersItsDecodedLogAlone) {
  FakeTools tools;
  tools.set_exit_code("pyinstaller", 1);
  tools.set_stdout("pyinstaller", "output");
  // Bytes that are not UTF-8 are decoded with replacements: these four become three U+FFFD
  // characters.
  tools.set_stderr("pyinstaller", "ERROR: \xB4\xF2\xB0\xFC\n");
  EXPECT_EQ(build(script_only()), CommandReply::rejected("ERROR: \xEF\xBF\xBD\xEF\xBF\xBD"
                                                         "\xEF\xBF\xBD\n"));
  // The exit code file is still there, so the run fails again with an empty log and an empty
  // rejection.
  tools.set_stderr("pyinstaller", "");
  EXPECT_EQ(build(script_only()), CommandReply::rejected(""));
}

TEST(PackagingEndToEnd, ALongLogArrivesWhole) {
  FakeTools tools;
  // 3 MiB of output and 5 MiB of log.
  tools.set_stdout_size("pyinstaller", 3 << 20);
  tools.set_stderr_size("pyinstaller", 5 << 20);
  const CommandReply reply = build(script_only());
  ASSERT_TRUE(reply.success);
  const std::string head = "打包成功!\n\n位置： \n\n";
  // Exactly the head plus 5 MiB: the log arrives uncut and standard output adds nothing.
  EXPECT_EQ(reply.text.size(), head.size() + (5u << 20));
  EXPECT_EQ(reply.text.compare(0, head.size(), head), 0);
}

TEST(PackagingEndToEnd, NoPyinstallerOnThePathIsProgramNotFound) {
  // The fake folder stays empty and is the only PATH entry, so the lookup finds no pyinstaller.
  FakeTools tools(test::kNoTools);
  EXPECT_EQ(build(script_only()), CommandReply::rejected("program not found"));
}

TEST(PackagingEndToEnd, ABlankScriptStartsNothing) {
  FakeTools tools;
  tools.record("pyinstaller");
  // Tabs and ideographic spaces alone count as blank, and arguments() staying empty proves that no
  // run followed record().
  EXPECT_EQ(build(script_only(" \u3000\t")), CommandReply::rejected(kNoScript));
  EXPECT_EQ(tools.arguments("pyinstaller"), std::nullopt);
}

TEST(PackagingEndToEnd, AnArgumentWithANulByteIsRefusedBeforeStarting) {
  FakeTools tools;
  tools.record("pyinstaller");
  Builder b = script_only();
  // A NUL inside an argument is refused by the runner before any child starts.
  b.target_name = std::string("a\0b", 3);
  EXPECT_EQ(build(b), CommandReply::rejected("nul byte found in provided data"));
  EXPECT_EQ(tools.arguments("pyinstaller"), std::nullopt);
}

TEST(PackagingEndToEnd, TheRecordAsThePageWritesItRunsThrough) {
  FakeTools tools;
  tools.record("pyinstaller");
  // The page's record with its blank fields: a blank contents_dir becomes "." and a blank icon
  // becomes NONE in the arguments below, a false one_file gives --onedir, and a true no_console
  // gives --noconsole.
  const auto message = parse_json(
      R"({"script_file":"/home/u/app.py","target_name":"","work_path":"","dist_path":"/home/u/dist",)"
      R"("spec_path":"","clean":false,"log_level":"INFO","one_file":false,"contents_dir":"",)"
      R"("add_data":"","splash_img_file":"","no_console":true,"icon_file":"",)"
      R"("hidden_import_modules":"","debug":""})");
  ASSERT_TRUE(message);
  const BuilderReading reading = read_builder(*message);
  ASSERT_TRUE(reading.builder) << reading.reason;
  EXPECT_EQ(build(*reading.builder),
            CommandReply::resolved("打包成功!\n\n位置： /home/u/dist\n\n"));
  EXPECT_EQ(tools.arguments("pyinstaller"),
            (std::vector<std::string>{"--distpath", "/home/u/dist", "--noconfirm", "--log-level",
                                      "INFO", "--onedir", "--contents-directory", ".",
                                      "--noconsole", "--icon", "NONE", "/home/u/app.py"}));
}

}  // namespace
}  // namespace kilnbox
