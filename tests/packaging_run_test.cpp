/*
 * Tests how a Builder record becomes PyInstaller's argument list, and how a run's result becomes
 * the reply, with test::FakeRunner in place of the child runner. The first table edits a record
 * that names only main.py and compares pyinstaller_arguments with the expected list. The second
 * table hands the runner a prepared RunResult and checks that build and run_pyinstaller give the
 * same reply, each starting pyinstaller once with the composed arguments and keeping standard
 * error only. A last test shows that a blank script is refused before either starts anything.
 */
#include "builder.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cases.h"
#include "fakes.h"

namespace kilnbox {
namespace {

using namespace std::string_literals;
using Args = std::vector<std::string>;

// --- the argument list

Builder script_only() {
  Builder b;
  // The one field that must not be blank; everything else stays at its default.
  b.script_file = "main.py";
  return b;
}

Args with_script(Args head) {
  // The script always comes last in the argument list.
  head.push_back("main.py");
  return head;
}

// An otherwise blank record gives these: --onedir for a false one_file, "." for a blank contents
// folder and NONE for a blank icon.
const Args kDefaults = {"--noconfirm", "--onedir", "--contents-directory", ".", "--icon", "NONE"};

// kDefaults with `extra` inserted before the script.
Args defaults_then(const Args& extra) {
  // List options come after --icon NONE and before the script.
  Args args = kDefaults;
  args.insert(args.end(), extra.begin(), extra.end());
  return with_script(args);
}

struct ArgumentsCase {
  const char* name;
  // The lambdas in the table capture nothing, so they convert to this plain function pointer.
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

// Hidden imports split on the ASCII comma only, each piece trimmed, with empty pieces kept, so " ,
// " gives two empty imports and a full-width comma is no separator. Data entries split on LF,
// dropping a CR just before it; a final LF leaves an empty entry and a lone CR is kept. A field
// that is blank as a whole, like "\n\r\n\n", adds nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, PyinstallerArguments,
    ::testing::Values(
        ArgumentsCase{"all blank", [](Builder&) {}, with_script(kDefaults)},
        ArgumentsCase{"everything filled", [](Builder& b) { b = test::fully_filled(); },
                      test::fully_filled_arguments()},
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
                        // Unicode white space such as the ideographic, no-break, line-separator
                        // and medium mathematical spaces counts as blank: these options are left
                        // out, or take their defaults for the contents folder and the icon.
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
                        // The zero-width space and the byte order mark are not white space, so
                        // they stand as real values.
                        b.target_name = "\u200b";
                        b.contents_dir = "\u200b";
                        b.icon_file = "\ufeff";
                      },
                      with_script({"--name", "\u200b", "--noconfirm", "--onedir",
                                   "--contents-directory", "\u200b", "--icon", "\ufeff"})},
        ArgumentsCase{"texts passed untrimmed",
                      [](Builder& b) {
                        // Texts that are not blank pass exactly as given, with their spaces and
                        // tab.
                        b.target_name = " my app ";
                        b.dist_path = "C:\\my out\\";
                        b.script_file = " main.py\t";
                      },
                      {"--name", " my app ", "--distpath", "C:\\my out\\", "--noconfirm",
                       "--onedir", "--contents-directory", ".", "--icon", "NONE", " main.py\t"}}));

// --- running PyInstaller through a stand-in runner: what the reply is made of

RunResult child_exits(std::uint32_t code, std::string standard_error,
                      std::string standard_output = "") {
  // The empty second member means that the runner itself did not fail.
  return RunResult{ChildOutput{code, std::move(standard_output), std::move(standard_error)}, {}};
}

RunResult runner_fails(std::string text) {
  // No child output; the runner's own text becomes the rejection.
  return RunResult{std::nullopt, std::move(text)};
}

// One run: the record's output folder, what the runner answers, and the reply.
struct RunCase {
  const char* name;
  std::string dist_path;
  RunResult ran;
  CommandReply expected;
};

void PrintTo(const RunCase& c, std::ostream* os) {
  *os << c.name;
}

class PackagingRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(PackagingRun, AnswersTheExitCodeAndTheLogOrTheRunnersFailure) {
  const RunCase& c = GetParam();
  test::FakeRunner fake;
  fake.next = c.ran;
  Builder b = script_only();
  // Hidden imports make the argument check below cover more than the defaults.
  b.hidden_import_modules = "a,b";
  b.dist_path = c.dist_path;
  // The same fake serves both calls, which is why two calls are counted below.
  EXPECT_EQ(build(b, fake.runner()), c.expected);
  EXPECT_EQ(run_pyinstaller(b, fake.runner()), c.expected);
  // Started once each time, with the composed arguments, keeping only the log.
  EXPECT_EQ(fake.calls, 2);
  EXPECT_EQ(fake.program, "pyinstaller");
  EXPECT_EQ(fake.arguments, pyinstaller_arguments(b));
  EXPECT_EQ(fake.capture, Capture::standard_error_only);
}

// Every failing exit code answers the log alone as the rejection.
const CommandReply kFailed = CommandReply::rejected("ERROR: failed\n");

// On exit 0 the reply is the success head, the folder exactly as given, a blank line, then the
// log; standard output never appears. Any other exit code, 0xC0000005 included, rejects with the
// log alone, blanks and an inner nul kept. A damaged log gets a U+FFFD for each broken sequence,
// and a runner failure passes its text through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Table, PackagingRun,
    ::testing::Values(
        RunCase{"exit 0: the folder and the log", " D:\\输出 ",
                child_exits(0, "INFO: done\r\n", "ignored output"),
                CommandReply::resolved("打包成功!\n\n位置：  D:\\输出 \n\nINFO: done\r\n")},
        RunCase{"exit 0, blank folder, empty log", "", child_exits(0, "", "only output"),
                CommandReply::resolved("打包成功!\n\n位置： \n\n")},
        RunCase{"exit 0, a folder of blanks as it is", "  ", child_exits(0, "log"),
                CommandReply::resolved("打包成功!\n\n位置：   \n\nlog")},
        RunCase{"exit 1: the log alone", "/d", child_exits(1, "ERROR: failed\n", "output"),
                kFailed},
        RunCase{"exit 2", "/d", child_exits(2, "ERROR: failed\n"), kFailed},
        RunCase{"exit 255", "/d", child_exits(255, "ERROR: failed\n"), kFailed},
        RunCase{"exit 0xC0000005", "/d", child_exits(0xC0000005u, "ERROR: failed\n"), kFailed},
        RunCase{"exit 1, empty log", "/d", child_exits(1, "", "output only"),
                CommandReply::rejected("")},
        RunCase{"exit 2, blanks kept", "/d", child_exits(2, "  spaced  \n"),
                CommandReply::rejected("  spaced  \n")},
        // "打包" in GBK (B4 | F2 B0 | FC by UTF-8's maximal subparts), ASCII, a cut-off sequence.
        RunCase{"a GBK log is decoded with replacements", "/d",
                child_exits(1, "\xB4\xF2\xB0\xFC ok \xE6\x89"),
                CommandReply::rejected("\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD ok \xEF\xBF\xBD")},
        RunCase{"a damaged log behind the report", "/d", child_exits(0, "bad \xe4\xb8 end"),
                CommandReply::resolved("打包成功!\n\n位置： /d\n\nbad \uFFFD end")},
        RunCase{"a nul inside the log", "/d", child_exits(1, "nul\0inside"s),
                CommandReply::rejected("nul\0inside"s)},
        RunCase{"not found", "/d", runner_fails("program not found"),
                CommandReply::rejected("program not found")},
        RunCase{"a nul byte", "/d", runner_fails("nul byte found in provided data"),
                CommandReply::rejected("nul byte found in provided data")},
        RunCase{"a system error", "/d", runner_fails("Permission denied (os error 13)"),
                CommandReply::rejected("Permission denied (os error 13)")}));

TEST(BlankScript, IsRefusedAndNothingStarts) {
  test::FakeRunner fake;
  // Each script is white space only, including ideographic and no-break spaces.
  for (const char* script : {"", "  ", "\u3000", "\t\r\n", "\u3000\u00a0\t\r\n"}) {
    Builder b = script_only();
    b.script_file = script;
    EXPECT_EQ(build(b, fake.runner()), CommandReply::rejected("未添加python脚本文件！"));
    EXPECT_EQ(run_pyinstaller(b, fake.runner()), CommandReply::rejected("未添加python脚本文件！"));
  }
  // Neither entry point called the runner for any of the blank scripts.
  EXPECT_EQ(fake.calls, 0);
}

}  // namespace
}  // namespace kilnbox
