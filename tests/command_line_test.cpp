/*
 * Checks that append_quoted_argument and windows_command_line encode arguments so that the C
 * runtime's splitting gives them back unchanged. A table fixes the exact encoding of single
 * arguments, with PrintTo naming each case through print_case_text. split_command_line then redoes
 * the runtime's splitting, so hand-picked and random argument lists must survive a round trip
 * through windows_command_line.
 */
#include "command_line.h"

#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cases.h"

namespace kilnbox {
namespace {

using Args = std::vector<std::string>;

struct QuotingCase {
  std::string argument;
  std::string encoded;
};

// googletest calls this to name each table case, so the listed name shows the argument, escaped
// and cut short, rather than the raw bytes of the struct.
void PrintTo(const QuotingCase& c, std::ostream* os) {
  test::print_case_text(c.argument, os);
}

class AppendQuotedArgument : public ::testing::TestWithParam<QuotingCase> {};

TEST_P(AppendQuotedArgument, FollowsTheCRuntimeConvention) {
  // The text already in the line shows that the argument is appended after it, not written over
  // it.
  std::string line = "prefix ";
  append_quoted_argument(line, GetParam().argument);
  EXPECT_EQ(line, "prefix " + GetParam().encoded) << GetParam().argument;
}

INSTANTIATE_TEST_SUITE_P(
    Table, AppendQuotedArgument,
    ::testing::Values(
        QuotingCase{"plain", "plain"}, QuotingCase{"", R"("")"}, QuotingCase{"a b", R"("a b")"},
        QuotingCase{" ", R"(" ")"}, QuotingCase{"a\tb", "\"a\tb\""},
        QuotingCase{"a\nb", "a\nb"},  // only blank and tab call for quotes
        QuotingCase{R"(a"b)", R"(a\"b)"}, QuotingCase{R"(")", R"(\")"},
        QuotingCase{R"(say "hi")", R"("say \"hi\"")"}, QuotingCase{R"(a\"b)", R"(a\\\"b)"},
        QuotingCase{R"(a\\"b)", R"(a\\\\\"b)"}, QuotingCase{R"(C:\dir\)", R"(C:\dir\)"},
        QuotingCase{R"(C:\my dir\)", R"("C:\my dir\\")"},
        QuotingCase{R"(C:\my dir\\)", R"("C:\my dir\\\\")"},
        QuotingCase{R"(\\server\share)", R"(\\server\share)"},
        QuotingCase{R"(a\b c\d)", R"("a\b c\d")"}, QuotingCase{R"(\)", R"(\)"},
        QuotingCase{R"(\ )", R"("\ ")"}, QuotingCase{"中文 路径\\", "\"中文 路径\\\\\""}));

TEST(WindowsCommandLine, ProgramInQuotesThenEachArgumentAfterOneBlank) {
  EXPECT_EQ(windows_command_line("pyinstaller", {}), R"("pyinstaller")");
  EXPECT_EQ(windows_command_line("pyinstaller", {"--name", "my app", "", "x\"y", "C:\\a b\\"}),
            R"("pyinstaller" --name "my app" "" x\"y "C:\a b\\")");
}

// The reverse: how the C runtime (and CommandLineToArgvW) splits everything after the program.
Args split_command_line(std::string_view line) {
  std::size_t i = 0;
  // Skips the program name: a quoted name ends at the next quote, with no escapes inside it.
  if (!line.empty() && line[0] == '"') {
    i = line.find('"', 1) + 1;
  } else {
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
  }
  Args args;
  for (;;) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i == line.size()) return args;
    std::string arg;
    bool in_quotes = false;
    while (i < line.size() && (in_quotes || (line[i] != ' ' && line[i] != '\t'))) {
      // Backslashes are counted first because their meaning depends on what follows them: before a
      // quote, 2n or 2n+1 of them give n, and an odd count makes the quote literal, so \\\" reads
      // as \".
      std::size_t backslashes = 0;
      while (i < line.size() && line[i] == '\\') ++backslashes, ++i;
      if (i < line.size() && line[i] == '"') {
        arg.append(backslashes / 2, '\\');
        if (backslashes % 2 == 1) {
          arg += '"';
        } else if (in_quotes && i + 1 < line.size() && line[i + 1] == '"') {
          arg += '"';
          ++i;
        } else {
          in_quotes = !in_quotes;
        }
        ++i;
      } else {
        // Backslashes not followed by a quote are kept as they are, so \\server keeps both of its
        // backslashes.
        arg.append(backslashes, '\\');
        // The character after the backslashes is taken only when it belongs to the argument; an
        // unquoted blank is left in place so that the outer loop ends the argument there.
        if (i < line.size() && (in_quotes || (line[i] != ' ' && line[i] != '\t'))) arg += line[i++];
      }
    }
    // Empty arguments are kept, so "" splits into one empty string rather than into nothing.
    args.push_back(arg);
  }
}

TEST(WindowsCommandLine, SplitsBackIntoTheSameArguments) {
  const Args tricky = {"",      " ",       "a b",  "\\", "\\\\",      "\"",    "\\\"",   "a\\",
                       "a b\\", "a b\\\\", "\"\"", "\t", "x\"\\\" y", "\\ \"", "--name", "中 文"};
  EXPECT_EQ(split_command_line(windows_command_line("p", tricky)), tricky);

  // The fixed seed makes every run draw the same 2000 lists: up to 4 arguments of up to 7
  // characters, each taken from the characters that matter to quoting.
  std::mt19937 random(20261215);
  const std::string alphabet = "ab \t\\\"";
  for (int round = 0; round < 2000; ++round) {
    Args args(random() % 5);
    for (std::string& arg : args) {
      arg.resize(random() % 8);
      for (char& c : arg) c = alphabet[random() % alphabet.size()];
    }
    ASSERT_EQ(split_command_line(windows_command_line("p", args)), args);
  }
}

}  // namespace
}  // namespace kilnbox
