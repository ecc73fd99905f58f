// The Win32 runner against a real child (child_tool.exe, found in this program's own folder).
#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakes.h"
#include "process.h"
#include "text-win32.h"

namespace kilnbox {
namespace {

// Records a test failure when the run itself fails, and then answers an empty ChildOutput so the
// caller's checks fail instead of dereferencing an empty optional.
ChildOutput run_tool(const std::vector<std::string>& arguments) {
  RunResult result = run_program("child_tool", arguments);
  EXPECT_TRUE(result.ok()) << result.failure;
  return result.output.value_or(ChildOutput{});
}

TEST(Win32Runner, EveryArgumentReachesTheChildUnchanged) {
  const std::vector<std::string> cases = {
      "",
      "plain",
      "two words",
      "tab\there",
      "quote\"inside",
      "\"",
      "\"\"",
      "back\\slash",
      "trailing\\",
      "blank and trailing\\",
      "\\\\",
      "blank \\\\",
      "\\\"",
      "a\\\\\"b",
      "a\\\\\\\"b c",
      " lead",
      "trail ",
      " ",
      "\t",
      "x\ny",
      "%PATH%",
      "^&|<>()",
      "--name",
      "中文 路径\\",
      "emoji 😀",
      "\u00a0",
      "\u3000",
      "\u200b",
      "C:\\Program Files\\a b\\",
      "=a=b",
  };
  // The first argument picks child_tool's mode. In this mode it echoes each following argument
  // NUL-terminated, so splitting its output must give back the cases.
  std::vector<std::string> arguments = {"args"};
  arguments.insert(arguments.end(), cases.begin(), cases.end());
  const ChildOutput output = run_tool(arguments);
  EXPECT_EQ(output.exit_code, 0u);
  EXPECT_EQ(test::split_nul_terminated(output.standard_output), cases);
}

TEST(Win32Runner, EachArgumentAloneReachesTheChildUnchanged) {
  // Alone, an empty argument or a trailing backslash is the last thing on the line.
  for (const std::string argument : {"", "end\\", "end \\", "end\\\\", "\""}) {
    const ChildOutput output = run_tool({"args", argument});
    EXPECT_EQ(test::split_nul_terminated(output.standard_output),
              std::vector<std::string>{argument})
        << argument;
  }
}

TEST(Win32Runner, ExitCodeKeepsAllThirtyTwoBits) {
  // Codes above 255 and with the top bit set must come back as the full unsigned 32-bit value.
  for (const std::uint32_t code : {0u, 1u, 255u, 256u, 259u, 1000u, 0xC0000005u, 0xFFFFFFFFu}) {
    const ChildOutput output = run_tool({"exit", std::to_string(code)});
    EXPECT_EQ(output.exit_code, code);
  }
}

TEST(Win32Runner, BothPipesAreDrainedWithoutDeadlock) {
  // 50 MiB on each stream is far more than a pipe holds, so the run must drain both pipes at the
  // same time.
  constexpr unsigned long kSize = 50ul * 1024 * 1024;
  const auto start = std::chrono::steady_clock::now();
  const ChildOutput output = run_tool({"flood", std::to_string(kSize)});
  const auto seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(output.standard_output.size(), kSize);
  ASSERT_EQ(output.standard_error.size(), kSize);
  // Each stream holds only its own letter and newlines, so the two streams are neither swapped nor
  // mixed.
  EXPECT_EQ(output.standard_output.find_first_not_of("o\n"), std::string::npos);
  EXPECT_EQ(output.standard_error.find_first_not_of("e\n"), std::string::npos);
  std::printf("50 MiB on each pipe in %.2f s\n", seconds);
}

TEST(Win32Runner, StandardOutputNotKeptIsStillDrained) {
  // stderr is kept in full while the unkept stdout comes back empty, though the child still had to
  // write it.
  const RunResult result =
      run_program("child_tool", {"flood", "8388608"}, Capture::standard_error_only);
  ASSERT_TRUE(result.ok()) << result.failure;
  EXPECT_EQ(result.output->standard_output, "");
  EXPECT_EQ(result.output->standard_error.size(), 8388608u);
}

TEST(Win32Runner, OutputAndErrorAreKeptApart) {
  const ChildOutput output = run_tool({"hello"});
  EXPECT_EQ(output.standard_output, "out");
  EXPECT_EQ(output.standard_error, "err");
}

TEST(Win32Runner, StandardInputIsTheNullDevice) {
  const ChildOutput output = run_tool({"input"});
  // The expected text is FILE_TYPE_CHAR, the type of the NUL device, followed by 0.
  EXPECT_EQ(output.standard_output, std::to_string(FILE_TYPE_CHAR) + " 0");
}

TEST(Win32Runner, OnlyTheChildsOwnHandlesAreInherited) {
  // bInheritHandle is TRUE, so the event can be inherited. The child gets its value and must
  // report it closed, which shows the runner limits inheritance to its own handles.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const HANDLE event = CreateEventW(&inherit, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  const auto value = reinterpret_cast<std::uintptr_t>(event);
  const ChildOutput output = run_tool({"handle", std::to_string(value)});
  CloseHandle(event);
  EXPECT_EQ(output.standard_output, "closed");
}

TEST(Win32Runner, MissingProgramIsNotFound) {
  const RunResult result = run_program("no_such_program_anywhere", {});
  EXPECT_FALSE(result.ok());
  EXPECT_EQ(result.failure, "program not found");
}

TEST(Win32Runner, NulByteRefusesTheStart) {
  using namespace std::string_literals;
  // The NUL comes inside, alone and at the end of an argument; each must be refused.
  for (const std::string& argument : {"a\0b"s, "\0"s, "end\0"s}) {
    const RunResult result = run_program("child_tool", {"args", argument});
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.failure, "nul byte found in provided data");
  }
}

}  // namespace
}  // namespace kilnbox
