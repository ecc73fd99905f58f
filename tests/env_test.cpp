/*
 * Tests how version text is read into three numbers and written back, and how the python and
 * pyinstaller probes judge what those tools print. Each probe runs its tool through `FakeTools`,
 * reads only the standard output, trims it, parses a version and answers it resolved or rejected.
 * A tool that cannot be started gets a fixed rejection instead. The tables pin the exact reply for
 * malformed, out-of-range and non-ASCII output.
 */
#include "env.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include "fakes.h"

namespace kilnbox {
namespace {

using test::FakeTools;

struct VersionRow {
  std::string_view text;
  Version expected;
};

// Each dot-separated piece must be wholly an optional single '+' followed by decimal digits, with
// a value of at most 255; otherwise that piece alone reads 0. So "3.256.0" gives {3, 0, 0}, and
// "1.2.3 " loses its third piece to the trailing space. Leading zeros never overflow a piece, as
// "0000000000000000000000001" gives 1.
TEST(ParseVersion, ReadsThreePiecesEachOnItsOwn) {
  const VersionRow rows[] = {
      {"3.12.1", {3, 12, 1}},
      {"0.0.0", {0, 0, 0}},
      {"255.255.255", {255, 255, 255}},
      {"007.08.0009", {7, 8, 9}},
      {"+9.+0.+255", {9, 0, 255}},
      {"3.13.0rc1", {3, 13, 0}},
      {"3.12.0+", {3, 12, 0}},
      {"3.256.0", {3, 0, 0}},
      {"256.1.1", {0, 1, 1}},
      {"99999999999999999999999.1.1", {0, 1, 1}},
      {"0000000000000000000000001.2.3", {1, 2, 3}},
      {"-1.2.3", {0, 2, 3}},
      {"++1.2.3", {0, 2, 3}},
      {"+.2.3", {0, 2, 3}},
      {" 1.2.3", {0, 2, 3}},
      {"1.2.3 ", {1, 2, 0}},
      {"1.2.3\n", {1, 2, 0}},
      {"1..3", {1, 0, 3}},
      {"..", {0, 0, 0}},
      {".1.2", {0, 1, 2}},
      {"1.2.", {1, 2, 0}},
      {"0x1.2.3", {0, 2, 3}},
      {"\xef\xbc\x91.2.3", {0, 2, 3}},  // a full-width digit one
  };
  for (const VersionRow& row : rows) {
    EXPECT_EQ(parse_version(row.text), row.expected) << '"' << row.text << '"';
  }
}

// Splitting is on every '.', so "1.2.3." has four pieces (the last one empty) and reads all zero,
// while "1.2." has three pieces and reads {1, 2, 0}.
TEST(ParseVersion, ReadsZeroUnlessThereAreExactlyThreePieces) {
  for (const std::string_view text :
       {"", "3", "3.8", "6.5.0.dev0", "1.2.3.4", "...", "1.2.3.", "Python 3.12"}) {
    EXPECT_EQ(parse_version(text), Version{}) << '"' << text << '"';
  }
}

TEST(VersionText, WritesPlainDecimalsJoinedByFullStops) {
  EXPECT_EQ(version_text({3, 12, 1}), "3.12.1");
  EXPECT_EQ(version_text({0, 0, 0}), "0.0.0");
  EXPECT_EQ(version_text({255, 8, 10}), "255.8.10");
}

struct ProbeRow {
  std::string_view output;
  CommandReply expected;
};

// `unsupported` builds the rejection that carries the parsed version followed by a fixed suffix.
CommandReply ok(std::string_view text) {
  return CommandReply::resolved(std::string(text));
}
CommandReply unsupported(std::string_view version) {
  return CommandReply::rejected(std::string(version) + " 版本不支持");
}

// The probe trims whitespace, including Unicode spaces such as U+3000 and U+2029, then drops the
// first seven bytes without comparing them, parses the rest and accepts versions from 3.8.0 up.
// For "Python 3.9.1 and more", the third piece "1 and more" reads 0, giving 3.9.0, which is
// accepted. When the seventh byte falls inside a character, as with é, the whole reply is 0.0.0.
// Invalid UTF-8 is read piece by piece rather than refused.
TEST(PythonVersion, JudgesWhatThePythonProgramWrites) {
  const ProbeRow rows[] = {
      {"Python 3.12.1\r\n", ok("3.12.1")},
      {"Python 3.8.0", ok("3.8.0")},
      {"Python 3.7.9", unsupported("3.7.9")},
      {"Python 3.10.4", ok("3.10.4")},
      {"Python 4.0.0", ok("4.0.0")},
      {"Python 3.13.0rc1", ok("3.13.0")},
      {"Python 3.12.0+", ok("3.12.0")},
      {"Python 3.08.01", ok("3.8.1")},
      {"Python 3.8", unsupported("0.0.0")},
      {"Python 3.12.1.", unsupported("0.0.0")},
      {"Python 3.256.0", unsupported("3.0.0")},
      {"Python  3.12.1", unsupported("0.12.1")},
      {"3.12.1", unsupported("0.0.0")},
      {"", unsupported("0.0.0")},
      {"Python 2.7.18", unsupported("2.7.18")},
      {"Python 3.9.1 and more", ok("3.9.0")},
      {" \t\u3000Python 3.11.2\u2029\n", ok("3.11.2")},
      {"Cobra! 3.11.2", ok("3.11.2")},    // the seven bytes are not compared
      {"Python 3.11.2\n", ok("3.11.2")},  // trimmed before the bytes are dropped
      {"Python", unsupported("0.0.0")},
      {"Python ", unsupported("0.0.0")},
      {"Python 3", unsupported("0.0.0")},
      {"Pythoné3.11.2", unsupported("0.0.0")},  // the eighth byte is inside a character
      {"Python 中.9.1", unsupported("0.9.1")},  // the eighth byte starts a character
      {"Python \xff"
       "3.9.0",
       unsupported("0.9.0")},
  };
  FakeTools tools;
  for (const ProbeRow& row : rows) {
    tools.set_stdout("python", row.output);
    EXPECT_EQ(get_python_version(), row.expected) << '"' << row.output << '"';
  }
}

// The whole trimmed output is parsed, and versions from 6.5.0 up are accepted. "6.5.999" reads as
// 6.5.0 because 999 exceeds 255. In "PyInstaller 6.5.0" the first piece is not a number, giving
// 0.5.0, which is rejected.
TEST(PyinstallerVersion, JudgesWhatThePyinstallerProgramWrites) {
  const ProbeRow rows[] = {
      {"6.5.0\n", ok("6.5.0")},
      {"6.5.0\r\n", ok("6.5.0")},
      {"6.4.0", unsupported("6.4.0")},
      {"6.10.0", ok("6.10.0")},
      {"7.0.0", ok("7.0.0")},
      {"5.13.2", unsupported("5.13.2")},
      {"6.5.0.dev0", unsupported("0.0.0")},
      {"6.5", unsupported("0.0.0")},
      {"", unsupported("0.0.0")},
      {"  6.11.1  ", ok("6.11.1")},
      {"6.5.999", ok("6.5.0")},
      {"PyInstaller 6.5.0", unsupported("0.5.0")},
  };
  FakeTools tools;
  for (const ProbeRow& row : rows) {
    tools.set_stdout("pyinstaller", row.output);
    EXPECT_EQ(get_pyinstaller_version(), row.expected) << '"' << row.output << '"';
  }
}

TEST(EnvironmentProbe, AsksEachToolWithItsOwnSwitch) {
  FakeTools tools;
  tools.record("python");
  tools.record("pyinstaller");
  get_python_version();
  get_pyinstaller_version();
  // Python is asked with "-V" and pyinstaller with "-v", each as its only argument.
  EXPECT_EQ(tools.arguments("python"), std::vector<std::string>{"-V"});
  EXPECT_EQ(tools.arguments("pyinstaller"), std::vector<std::string>{"-v"});
}

// A failing exit code, a version-like error stream and, later, a signal all leave the reply
// decided by standard output alone.
TEST(EnvironmentProbe, IgnoresTheExitStatusAndTheErrorStream) {
  FakeTools tools;
  tools.set_stdout("python", "Python 3.12.1");
  tools.set_stdout("pyinstaller", "6.5.0");
  for (const std::string_view tool : {"python", "pyinstaller"}) {
    tools.set_exit_code(tool, 3);
    tools.set_stderr(tool, "Python 2.0.0 6.0.0 something went wrong");
  }
  EXPECT_EQ(get_python_version(), ok("3.12.1"));
  EXPECT_EQ(get_pyinstaller_version(), ok("6.5.0"));
  tools.set_signal("python", SIGTERM);
  EXPECT_EQ(get_python_version(), ok("3.12.1"));
}

// With nothing on standard output, the parse gives 0.0.0 and the reply is a rejection, not the
// fixed "no environment" answer.
TEST(EnvironmentProbe, ReadsNothingFromAVersionOnTheErrorStreamOnly) {
  FakeTools tools;
  tools.set_stderr("python", "Python 3.12.1");
  tools.set_stderr("pyinstaller", "6.5.0");
  EXPECT_EQ(get_python_version(), unsupported("0.0.0"));
  EXPECT_EQ(get_pyinstaller_version(), unsupported("0.0.0"));
}

TEST(EnvironmentProbe, AnswersNoEnvironmentWhenAToolCannotBeRun) {
  const CommandReply none = CommandReply::rejected("未检测到环境");
  // In a folder with no tools at all, neither program can be started.
  FakeTools tools(test::kNoTools);
  EXPECT_EQ(get_python_version(), none);
  EXPECT_EQ(get_pyinstaller_version(), none);
  for (const char* tool : {"python", "pyinstaller"}) {
    test::write_file(tools.folder() / tool, "not a program\n");
    // Owner permissions make the file executable, but its text is not a program, so starting it
    // still fails and gives the same rejection.
    std::filesystem::permissions(tools.folder() / tool, std::filesystem::perms::owner_all);
  }
  EXPECT_EQ(get_python_version(), none);
  EXPECT_EQ(get_pyinstaller_version(), none);
}

}  // namespace
}  // namespace kilnbox
