#include "builder.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case_names.h"
#include "fake_run_program.h"

namespace kilnbox {
namespace {

using Args = std::vector<std::string>;
using kilnbox::testing::fake_runner;

// --- split_trimmed

struct SplitCase {
  std::string text;
  std::string separator;
  std::vector<std::string> pieces;
};

void PrintTo(const SplitCase& c, std::ostream* os) {
  kilnbox::testing::print_case_text(c.text, os);
}

class SplitTrimmed : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTrimmed, AnswersEveryPieceTrimmed) {
  const SplitCase& c = GetParam();
  const std::vector<std::string_view> pieces = split_trimmed(c.text, c.separator);
  EXPECT_EQ(std::vector<std::string>(pieces.begin(), pieces.end()), c.pieces) << c.text;
  for (std::string_view piece : pieces) {
    // A view into the text, not a copy.
    EXPECT_GE(piece.data(), c.text.data());
    EXPECT_LE(piece.data() + piece.size(), c.text.data() + c.text.size());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SplitTrimmed,
    ::testing::Values(SplitCase{"", ",", {""}}, SplitCase{"a", ",", {"a"}},
                      SplitCase{" \t a b \r\n", ",", {"a b"}},
                      SplitCase{"os, sys", ",", {"os", "sys"}}, SplitCase{",a", ",", {"", "a"}},
                      SplitCase{"a,", ",", {"a", ""}}, SplitCase{"a,,b", ",", {"a", "", "b"}},
                      SplitCase{" , ", ",", {"", ""}}, SplitCase{",,,", ",", {"", "", "", ""}},
                      SplitCase{"a，b", ",", {"a，b"}},
                      SplitCase{"\u3000a\u00a0,\u200bb", ",", {"a", "\u200bb"}},
                      SplitCase{"a\r\nb\n", "\n", {"a", "b", ""}},
                      SplitCase{"a\rb", "\n", {"a\rb"}},
                      SplitCase{"x\n\ny", "\n", {"x", "", "y"}}));

// --- the argument list

Builder script_only() {
  Builder b;
  b.script_file = "main.py";
  return b;
}

Args with_script(Args head) {
  head.push_back("main.py");
  return head;
}

const Args kDefaults = {"--noconfirm", "--onedir", "--contents-directory", ".", "--icon", "NONE"};

// kDefaults with `extra` inserted before the script.
Args defaults_then(const Args& extra) {
  Args args = kDefaults;
  args.insert(args.end(), extra.begin(), extra.end());
  return with_script(args);
}

struct ArgumentsCase {
  const char* name;
  void (*edit)(Builder&);
  Args expected;
};

void PrintTo(const ArgumentsCase& c, std::ostream* os) {
  *os << c.name;
}

class PyinstallerArguments : public ::testing::TestWithParam<ArgumentsCase> {};

TEST_P(PyinstallerArguments, FollowTheFixedOrder) {
  Builder b = script_only();
  GetParam().edit(b);
  EXPECT_EQ(pyinstaller_arguments(b), GetParam().expected) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, PyinstallerArguments,
    ::testing::Values(
        ArgumentsCase{"all blank", [](Builder&) {}, with_script(kDefaults)},
        ArgumentsCase{"everything filled",
                      [](Builder& b) {
                        b.target_name = "app";
                        b.work_path = "w";
                        b.dist_path = "d";
                        b.spec_path = "s";
                        b.clean = true;
                        b.log_level = "DEBUG";
                        b.one_file = true;
                        b.contents_dir = "lib";
                        b.splash_img_file = "splash.png";
                        b.no_console = true;
                        b.icon_file = "app.ico";
                        b.debug = "imports";
                        b.hidden_import_modules = "m1";
                        b.add_data = "x:y";
                      },
                      {"--name",
                       "app",
                       "--workpath",
                       "w",
                       "--distpath",
                       "d",
                       "--specpath",
                       "s",
                       "--noconfirm",
                       "--clean",
                       "--log-level",
                       "DEBUG",
                       "--onefile",
                       "--contents-directory",
                       "lib",
                       "--splash",
                       "splash.png",
                       "--noconsole",
                       "--icon",
                       "app.ico",
                       "--debug",
                       "imports",
                       "--hidden-import",
                       "m1",
                       "--add-data",
                       "x:y",
                       "main.py"}},
        ArgumentsCase{"comma and blank", [](Builder& b) { b.hidden_import_modules = "os, sys"; },
                      defaults_then({"--hidden-import", "os", "--hidden-import", "sys"})},
        ArgumentsCase{
            "adjacent commas", [](Builder& b) { b.hidden_import_modules = "a,,b"; },
            defaults_then({"--hidden-import", "a", "--hidden-import", "", "--hidden-import", "b"})},
        ArgumentsCase{"final comma", [](Builder& b) { b.hidden_import_modules = "a,"; },
                      defaults_then({"--hidden-import", "a", "--hidden-import", ""})},
        ArgumentsCase{"comma between blanks", [](Builder& b) { b.hidden_import_modules = " , "; },
                      defaults_then({"--hidden-import", "", "--hidden-import", ""})},
        ArgumentsCase{"full-width comma", [](Builder& b) { b.hidden_import_modules = "a，b"; },
                      defaults_then({"--hidden-import", "a，b"})},
        ArgumentsCase{"CRLF data", [](Builder& b) { b.add_data = "a:.\r\nb:."; },
                      defaults_then({"--add-data", "a:.", "--add-data", "b:."})},
        ArgumentsCase{"final LF", [](Builder& b) { b.add_data = "a:.\n"; },
                      defaults_then({"--add-data", "a:.", "--add-data", ""})},
        ArgumentsCase{"LF only", [](Builder& b) { b.add_data = "\n\r\n\n"; },
                      with_script(kDefaults)},
        ArgumentsCase{"CR alone", [](Builder& b) { b.add_data = "a:.\rb:."; },
                      defaults_then({"--add-data", "a:.\rb:."})},
        ArgumentsCase{"both lists",
                      [](Builder& b) {
                        b.add_data = "d1\nd2";
                        b.hidden_import_modules = "m1,m2";
                      },
                      defaults_then({"--hidden-import", "m1", "--hidden-import", "m2", "--add-data",
                                     "d1", "--add-data", "d2"})},
        ArgumentsCase{"blank texts left out or replaced",
                      [](Builder& b) {
                        b.target_name = "   ";
                        b.work_path = "\u3000";
                        b.dist_path = "\u00a0";
                        b.spec_path = "\t\r\n";
                        b.log_level = "\u2028";
                        b.contents_dir = "\u3000";
                        b.splash_img_file = " ";
                        b.icon_file = "\u00a0";
                        b.debug = "\u205f";
                        b.hidden_import_modules = "\u3000 ";
                      },
                      with_script(kDefaults)},
        ArgumentsCase{"zero width space is not blank",
                      [](Builder& b) {
                        b.target_name = "\u200b";
                        b.contents_dir = "\u200b";
                        b.icon_file = "\ufeff";
                      },
                      with_script({"--name", "\u200b", "--noconfirm", "--onedir",
                                   "--contents-directory", "\u200b", "--icon", "\ufeff"})},
        ArgumentsCase{"texts passed untrimmed",
                      [](Builder& b) {
                        b.target_name = " my app ";
                        b.dist_path = "C:\\my out\\";
                        b.script_file = " main.py\t";
                      },
                      {"--name", " my app ", "--distpath", "C:\\my out\\", "--noconfirm",
                       "--onedir", "--contents-directory", ".", "--icon", "NONE", " main.py\t"}}));

// --- running PyInstaller (the child runner is the test's stand-in)

class PackagingRun : public ::testing::Test {
 protected:
  void SetUp() override { fake_runner() = {}; }

  static void child_exits(std::uint32_t code, std::string standard_error,
                          std::string standard_output = "") {
    fake_runner().next.output =
        ChildOutput{code, std::move(standard_output), std::move(standard_error)};
  }
};

TEST_F(PackagingRun, BlankScriptIsRefusedAndNothingStarts) {
  for (const char* script : {"", "  ", "\u3000", "\t\r\n"}) {
    Builder b = script_only();
    b.script_file = script;
    EXPECT_EQ(build(b), CommandReply::rejected("未添加python脚本文件！"));
    EXPECT_EQ(run_pyinstaller(b), CommandReply::rejected("未添加python脚本文件！"));
  }
  EXPECT_EQ(fake_runner().calls, 0);
}

TEST_F(PackagingRun, StartsPyinstallerWithTheComposedArguments) {
  Builder b = script_only();
  b.hidden_import_modules = "a,b";
  child_exits(0, "");
  build(b);
  EXPECT_EQ(fake_runner().calls, 1);
  EXPECT_EQ(fake_runner().program, "pyinstaller");
  EXPECT_EQ(fake_runner().arguments, pyinstaller_arguments(b));
  EXPECT_EQ(fake_runner().capture, Capture::standard_error_only);
}

TEST_F(PackagingRun, ExitZeroReportsTheOutputFolderAndTheLog) {
  Builder b = script_only();
  b.dist_path = " D:\\输出 ";
  child_exits(0, "INFO: done\r\n", "ignored output");
  EXPECT_EQ(build(b), CommandReply::resolved("打包成功!\n\n位置：  D:\\输出 \n\nINFO: done\r\n"));
}

TEST_F(PackagingRun, ExitZeroWithBlankFolderAndEmptyLog) {
  child_exits(0, "", "only output");
  EXPECT_EQ(build(script_only()), CommandReply::resolved("打包成功!\n\n位置： \n\n"));
}

TEST_F(PackagingRun, OtherExitCodesRejectWithTheLogAlone) {
  for (std::uint32_t code : {1u, 2u, 255u, 0xC0000005u}) {
    child_exits(code, "ERROR: failed\n", "output");
    EXPECT_EQ(build(script_only()), CommandReply::rejected("ERROR: failed\n")) << code;
  }
  child_exits(1, "", "output only");
  EXPECT_EQ(build(script_only()), CommandReply::rejected(""));
}

TEST_F(PackagingRun, TheLogIsDecodedWithReplacementCharacters) {
  // "打包" in GBK (B4 | F2 B0 | FC by UTF-8's maximal subparts), ASCII, a cut-off sequence.
  child_exits(1, "\xB4\xF2\xB0\xFC ok \xE6\x89");
  EXPECT_EQ(build(script_only()).text, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD ok \xEF\xBF\xBD");
}

TEST_F(PackagingRun, ARunnerFailureIsAnsweredWithItsText) {
  for (const char* failure : {"program not found", "nul byte found in provided data",
                              "Permission denied (os error 13)"}) {
    fake_runner().next = RunResult{std::nullopt, failure};
    EXPECT_EQ(build(script_only()), CommandReply::rejected(failure));
  }
}

}  // namespace
}  // namespace kilnbox
