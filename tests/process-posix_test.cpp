/*
 * Tests run_program and the platform helpers on POSIX against scripted fake tools from fakes.h.
 * Program lookup is covered: the test binary's own folder comes first, then PATH entries in order,
 * and the current directory is never searched. Other tests cover argument and byte fidelity, exit
 * codes and signals, draining both pipes at the same time, running out of memory, stdin, inherited
 * descriptors, environment and OS error texts. Several tests change process-wide state such as
 * PATH, rlimits, stdin or the environment, and put it back before they assert.
 */
#include "process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "fakes.h"

namespace kilnbox {
namespace {

namespace fs = std::filesystem;
using test::FakeTools;

// Output set by size is checked against this 60-byte line repeated and cut at that size.
constexpr std::string_view kLine = "fake tool output line 0123456789 abcdefghijklmnopqrstuvwxyz\n";

// True when `bytes` is `pattern` repeated (the last repetition may be cut short).
bool is_repeated(std::string_view bytes, std::string_view pattern) {
  std::string block;
  while (block.size() < (1u << 20)) block += pattern;
  block.resize(block.size() - block.size() % pattern.size());
  // The block holds whole repetitions, so each chunk starts on a repetition boundary and must
  // equal the block's prefix of its own length. With kLine the block is 17477 lines, or 1048620
  // bytes, so 100 MiB is checked as 99 full chunks and a last chunk of 1044220 bytes. Empty bytes
  // give true.
  for (std::size_t at = 0; at < bytes.size(); at += block.size()) {
    const std::string_view piece = bytes.substr(at, block.size());
    if (piece != std::string_view(block).substr(0, piece.size())) return false;
  }
  return true;
}

std::string own_folder() {
  // /proc/self/exe names this test binary, so its parent is the folder searched before PATH.
  return fs::read_symlink("/proc/self/exe").parent_path().string();
}

TEST(RunProgram, AnswersNotFoundWhenNoSearchedFolderHoldsTheProgram) {
  FakeTools tools;
  const RunResult result = run_program("kilnbox-absent-tool", {});
  EXPECT_FALSE(result.ok());
  EXPECT_EQ(result.failure, "program not found");
}

TEST(RunProgram, NeverSearchesTheCurrentDirectory) {
  FakeTools tools;
  test::ScopedCurrentDirectory inside(tools.folder());
  // Each value reaches the current directory only implicitly: an empty PATH, empty entries around
  // colons, or relative entries. The current directory holds the fake python, so finding it would
  // mean the current directory was searched.
  for (const std::string path : {"", ":", "::", ".", "./", "relative", ":.:"}) {
    FakeTools::set_path(path);
    const RunResult result = run_program("python", {});
    EXPECT_EQ(result.failure, "program not found") << "PATH=" << path;
  }
}

TEST(RunProgram, SkipsEmptyEntriesAndSearchesTheOthersInOrder) {
  FakeTools first({"tool"});
  FakeTools second({"tool"});
  first.set_stdout("tool", "first");
  second.set_stdout("tool", "second");
  const std::string a = first.folder().string();
  const std::string b = second.folder().string();
  // In each row the first folder listed that holds the tool wins. Empty entries are skipped
  // without ending the search, a missing folder is passed over, and a trailing slash still finds
  // the tool.
  const std::pair<std::string, std::string> rows[] = {{a + ":" + b, "first"},
                                                      {b + ":" + a, "second"},
                                                      {"::" + b + "::" + a, "second"},
                                                      {"/nonexistent:" + a, "first"},
                                                      {b + "/:" + a, "second"}};
  for (const auto& [path, expected] : rows) {
    FakeTools::set_path(path);
    const RunResult result = run_program("tool", {});
    ASSERT_TRUE(result.ok()) << "PATH=" << path << ": " << result.failure;
    EXPECT_EQ(result.output->standard_output, expected) << "PATH=" << path;
  }
}

TEST(RunProgram, PassesOverEntriesThatAreNotExecutableFiles) {
  FakeTools blocked(test::kNoTools);
  FakeTools usable({"tool"});
  usable.set_stdout("tool", "usable");
  fs::create_directory(blocked.folder() / "tool");
  FakeTools::set_path(blocked.folder().string() + ":" + usable.folder().string());
  // A directory with the program's name is passed over for the next entry.
  EXPECT_EQ(run_program("tool", {}).output.value_or(ChildOutput{}).standard_output, "usable");

  fs::remove(blocked.folder() / "tool");
  test::write_file(blocked.folder() / "tool", "#!/bin/sh\necho blocked\n");
  // A file without execute permission is also passed over, so the next PATH entry supplies the
  // tool.
  fs::permissions(blocked.folder() / "tool", fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(run_program("tool", {}).output.value_or(ChildOutput{}).standard_output, "usable");
}

TEST(RunProgram, LooksInItsOwnFolderBeforePath) {
  const std::string name = "kilnbox-own-folder-probe-" + std::to_string(getpid());
  FakeTools on_path({name});
  on_path.set_stdout(name, "path");
  const fs::path own = fs::path(own_folder()) / name;
  // A copy beside the test binary answers "own" and the one on PATH answers "path". The pid in the
  // name keeps concurrent runs from colliding, and both files are removed before asserting.
  test::install_fake_tool(own_folder(), name);
  test::write_file(own.string() + ".stdout", "own");
  const RunResult result = run_program(name, {});
  fs::remove(own);
  fs::remove(own.string() + ".stdout");
  ASSERT_TRUE(result.ok()) << result.failure;
  EXPECT_EQ(result.output->standard_output, "own");
}

TEST(RunProgram, RefusesANulByteBeforeStartingAnything) {
  FakeTools tools;
  tools.record("python");
  using namespace std::string_literals;
  // Each row puts a NUL in a different place: the program name, inside an argument, or a whole
  // later argument.
  const std::pair<std::string, std::vector<std::string>> rows[] = {
      {"pyth\0on"s, {}}, {"python", {"a\0b"s}}, {"python", {"ok", "\0"s}}};
  for (const auto& [name, arguments] : rows) {
    const RunResult result = run_program(name, arguments);
    EXPECT_EQ(result.failure, "nul byte found in provided data");
  }
  // Recording is on, so any child that had started would have left its arguments.
  EXPECT_FALSE(tools.arguments("python").has_value()) << "a child was started";
}

TEST(RunProgram, HandsOverEveryArgumentExactlyAsGiven) {
  FakeTools tools;
  tools.record("python");
  // The rows cover empty strings, shell metacharacters, quotes, backslashes and invalid UTF-8.
  // Each must reach the child byte for byte, so no shell or quoting layer may interpret them.
  const std::vector<std::vector<std::string>> rows = {
      {},
      {""},
      {"", "", ""},
      {" blanks at both ends ", "\ttab\t", "line\nfeed\r\n"},
      {"\"double\"", "'single'", "back\\slash\\", "\\\"", "a\\\\\"b"},
      {"a & b", "a;b", "$(echo injected)", "`echo injected`", "${HOME}", "$HOME", "a|b", "a>b"},
      {"*", "?", "~", "#comment", "%PATH%", "!event", "-V", "--name=x"},
      {"中文 路径", "\xff\xfe not text", "\u3000wide\u3000"}};
  for (const std::vector<std::string>& arguments : rows) {
    const RunResult result = run_program("python", arguments);
    ASSERT_TRUE(result.ok()) << result.failure;
    EXPECT_EQ(tools.arguments("python"), arguments);
  }
}

TEST(RunProgram, ReportsTheExitCode) {
  FakeTools tools;
  // These codes span the 0 to 255 range of a POSIX exit status.
  for (const int code : {0, 1, 2, 101, 127, 255}) {
    tools.set_exit_code("python", code);
    const RunResult result = run_program("python", {});
    ASSERT_TRUE(result.ok()) << result.failure;
    EXPECT_EQ(result.output->exit_code, static_cast<std::uint32_t>(code));
  }
}

TEST(RunProgram, CountsAChildKilledByASignalAsFailed) {
  FakeTools tools;
  tools.set_stderr("python", "last words");
  for (const int signal_number : {SIGTERM, SIGKILL, SIGABRT}) {
    tools.set_signal("python", signal_number);
    const RunResult result = run_program("python", {});
    ASSERT_TRUE(result.ok()) << result.failure;
    // A death by signal counts as 128 plus the signal number, so SIGKILL (9) gives 137. What the
    // child wrote to stderr before the signal is still kept.
    EXPECT_EQ(result.output->exit_code, 128u + static_cast<std::uint32_t>(signal_number));
    EXPECT_EQ(result.output->standard_error, "last words");
  }
}

TEST(RunProgram, KeepsTheBytesOfBothStreamsUnchanged) {
  FakeTools tools;
  using namespace std::string_literals;
  // The bytes include NUL, invalid UTF-8, CR and CRLF, so any text decoding or line-end
  // translation would change them.
  const std::string bytes = "nul\0byte \xff\xc0\x80 invalid\r\nwindows\rline ends\n\xe4\xb8\xad"s;
  tools.set_stdout("python", "out:"s + bytes);
  tools.set_stderr("python", "err:"s + bytes);
  const RunResult result = run_program("python", {});
  ASSERT_TRUE(result.ok()) << result.failure;
  EXPECT_EQ(result.output->standard_output, "out:" + bytes);
  EXPECT_EQ(result.output->standard_error, "err:" + bytes);
}

TEST(RunProgram, DrainsAHundredMebibytesOnEachPipeWithoutDeadlock) {
  constexpr std::size_t kSize = 100u << 20;
  FakeTools tools;
  tools.set_stdout_size("python", kSize);
  tools.set_stderr_size("python", kSize);
  // 100 MiB per stream is far more than a pipe buffers, so reading one pipe to its end before the
  // other would stall the child. The run gets its own thread so a stall can be timed out instead
  // of hanging the suite.
  auto run = std::async(std::launch::async, [] { return run_program("python", {}); });
  if (run.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    ADD_FAILURE() << "the run is stuck: the pipes are not drained concurrently";
    // _Exit does not flush stdio, so the failure text is flushed first; exiting skips the future's
    // destructor, which would block on the stuck thread.
    std::fflush(stdout);
    std::_Exit(1);  // the stuck thread cannot be joined
  }
  const RunResult result = run.get();
  ASSERT_TRUE(result.ok()) << result.failure;
  EXPECT_EQ(result.output->standard_output.size(), kSize);
  EXPECT_EQ(result.output->standard_error.size(), kSize);
  EXPECT_TRUE(is_repeated(result.output->standard_output, kLine));
  EXPECT_TRUE(is_repeated(result.output->standard_error, kLine));
}

TEST(RunProgram, DrainsButDropsStandardOutputWhenOnlyTheErrorIsKept) {
  FakeTools tools;
  tools.set_stdout_size("python", 8u << 20);
  tools.set_stderr("python", "the log");
  // The 8 MiB on stdout must still be read or the child would block writing it, yet the result
  // keeps only stderr.
  const RunResult result = run_program("python", {}, Capture::standard_error_only);
  ASSERT_TRUE(result.ok()) << result.failure;
  EXPECT_EQ(result.output->standard_output, "");
  EXPECT_EQ(result.output->standard_error, "the log");
}

TEST(RunProgram, PutsTheErrorHeadBeforeTheKeptLog) {
  FakeTools tools;
  tools.set_stderr_size("python", 1u << 20);
  const std::string head = "report head\n\n";
  const RunResult result = run_program("python", {}, Capture::standard_error_only, head);
  ASSERT_TRUE(result.ok()) << result.failure;
  const std::string& kept = result.output->standard_error;
  // The head is placed before the log and counts toward the kept size: 13 bytes plus 1 MiB.
  EXPECT_EQ(kept.size(), head.size() + (1u << 20));
  EXPECT_TRUE(kept.starts_with(head));
  EXPECT_TRUE(is_repeated(std::string_view(kept).substr(head.size()), kLine));
}

// The address space the process has mapped now, from /proc/self/status.
std::size_t mapped_bytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // VmSize is given in kB; stoull skips the blanks after the 7-character label and stops at "
    // kB", so the figure is scaled by 1024. A missing line gives 0.
    if (line.starts_with("VmSize:")) return std::stoull(line.substr(7)) * 1024;
  }
  return 0;
}

// A log larger than the memory the run may have (address space for what the process holds now
// and 100 MiB more, against a 150 MiB log): the run still reads to the end, reaps its child and
// says why it failed, whichever stream outgrew the memory.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUnderAddressSanitizer = true;
#else
constexpr bool kUnderAddressSanitizer = false;
#endif

TEST(RunProgram, ReadsToTheEndAndReapsTheChildWhenTheOutputCannotBeHeld) {
  if (kUnderAddressSanitizer) {
    GTEST_SKIP() << "the address sanitizer needs far more address space than the limit leaves";
  }
  FakeTools tools;
  tools.set_stderr_size("python", 150u << 20);
  // One 150 MiB stream per program: stderr for python, stdout for pyinstaller. The nonzero exit
  // code still yields the size failure.
  tools.set_stdout_size("pyinstaller", 150u << 20);
  tools.set_exit_code("pyinstaller", 3);
  for (const char* program : {"python", "pyinstaller"}) {
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &saved), 0);
    rlimit tight = saved;
    // The limit is measured again before each run: what is mapped now plus 100 MiB, which is less
    // than the 150 MiB stream, so holding it must fail.
    tight.rlim_cur = static_cast<rlim_t>(mapped_bytes() + (100u << 20));
    ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
    const RunResult result = run_program(program, {});
    // The old limit is restored before any assertion, so gtest's reporting does not run under the
    // cap.
    setrlimit(RLIMIT_AS, &saved);
    EXPECT_FALSE(result.ok()) << program;
    EXPECT_EQ(result.failure, kOutputTooLarge) << program;
    // With WNOHANG, -1 with ECHILD means this process has no children left, so the failed run
    // still reaped its child.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << program << ": a child is left";
    EXPECT_EQ(errno, ECHILD);
  }
  // The runner works as before once the memory is there again.
  tools.set_stderr_size("python", 1u << 20);
  const RunResult again = run_program("python", {});
  ASSERT_TRUE(again.ok()) << again.failure;
  EXPECT_EQ(again.output->standard_error.size(), 1u << 20);
}

TEST(RunProgram, GivesTheChildTheNullDeviceAsInputAndNoOtherDescriptor) {
  FakeTools tools;
  tools.record("python");
  int input[2];
  ASSERT_EQ(pipe(input), 0);
  // The pipe already holds data, so a child that inherited this stdin would read "typed".
  ASSERT_EQ(write(input[1], "typed", 5), 5);
  close(input[1]);
  const int saved_input = dup(0);
  dup2(input[0], 0);
  const int stray = open("/dev/null", O_RDONLY);  // inheritable on purpose
  const RunResult result = run_program("python", {});
  // The real stdin is restored before asserting.
  dup2(saved_input, 0);
  close(saved_input);
  close(input[0]);
  close(stray);
  ASSERT_TRUE(result.ok()) << result.failure;
  EXPECT_EQ(tools.recorded("python", "stdin"), "");
  EXPECT_EQ(tools.recorded("python", "fds"), "");
}

TEST(RunProgram, RunsTheChildInTheProgramsDirectoryAndEnvironment) {
  FakeTools tools;
  tools.record("python");
  test::ScopedCurrentDirectory inside(fs::temp_directory_path());
  // Blanks, a semicolon and $( ) would be changed by a shell, so finding the value intact shows
  // the environment passes through unchanged.
  setenv("KILNBOX_PROBE", "a value; with $(things)", 1);
  const RunResult result = run_program("python", {});
  unsetenv("KILNBOX_PROBE");
  ASSERT_TRUE(result.ok()) << result.failure;
  // The child's recorded working directory must equal the parent's current one.
  EXPECT_EQ(tools.recorded("python", "cwd"), fs::current_path().string());
  const auto environment = test::split_nul_terminated(tools.recorded("python", "env").value());
  EXPECT_NE(
      std::find(environment.begin(), environment.end(), "KILNBOX_PROBE=a value; with $(things)"),
      environment.end());
  EXPECT_NE(std::find(environment.begin(), environment.end(), "PATH=" + tools.folder().string()),
            environment.end());
}

TEST(RunProgram, AnswersTheSystemTextWhenTheProgramCannotBeStarted) {
  FakeTools tools(test::kNoTools);
  // owner_all makes the text file executable, so lookup accepts it and starting it fails with
  // ENOEXEC; the failure is that error's system text with its number.
  test::write_file(tools.folder() / "python", "not a program\n");
  fs::permissions(tools.folder() / "python", fs::perms::owner_all);
  EXPECT_EQ(run_program("python", {}).failure, "Exec format error (os error 8)");
}

TEST(RunProgram, AnswersTheSystemTextWhenNoPipeCanBeMade) {
  FakeTools tools;
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  // dup(0) answers the lowest free descriptor. Capping the limit one above it leaves room for one
  // descriptor, so creating a pipe needs two and fails with EMFILE.
  const int lowest_free = dup(0);
  close(lowest_free);
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(lowest_free + 1);  // room for one end of a pipe only
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  const RunResult result = run_program("python", {});
  setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(result.failure, "Too many open files (os error 24)");
}

TEST(RunProgram, RunsChildrenFromManyThreadsAtOnce) {
  FakeTools tools({"python", "pyinstaller"});
  tools.set_stdout_size("python", 1u << 20);
  tools.set_stderr_size("python", 1u << 20);
  std::vector<std::future<RunResult>> runs;
  // Eight runs at once, each draining 1 MiB per stream; every result must hold its own complete
  // output.
  for (int i = 0; i < 8; ++i) {
    runs.push_back(std::async(std::launch::async, [] { return run_program("python", {}); }));
  }
  for (auto& run : runs) {
    const RunResult result = run.get();
    ASSERT_TRUE(result.ok()) << result.failure;
    EXPECT_EQ(result.output->standard_output.size(), 1u << 20);
    EXPECT_TRUE(is_repeated(result.output->standard_error, kLine));
  }
}

TEST(RunProgram, ARunDoesNotWaitForAnotherThreadsChild) {
  FakeTools tools({"python", "pyinstaller"});
  // The slow child sleeps 3 s, so a quick run that waited on it would finish no sooner than the
  // slow run.
  tools.set_sleep_ms("python", 3000);
  tools.record("python");
  auto slow = std::async(std::launch::async, [] { return run_program("python", {}); });
  // The slow child has started once it has written its record, before its sleep.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The wait for the slow child's record is capped at 10 s so a child that never starts cannot
  // hang the test.
  while (!tools.arguments("python") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(tools.arguments("python")) << "the slow child never started";
  const RunResult quick = run_program("pyinstaller", {});
  ASSERT_TRUE(quick.ok()) << quick.failure;
  // Had the quick run waited for the slow child, the slow run would be over by now.
  EXPECT_EQ(slow.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  EXPECT_TRUE(slow.get().ok());
}

TEST(CurrentDirectory, AnswersTheWorkingDirectory) {
  test::ScopedCurrentDirectory inside(fs::temp_directory_path());
  EXPECT_EQ(current_directory(), fs::current_path().string());
}

TEST(CurrentDirectory, AnswersNothingForANameThatIsNotText) {
  FakeTools tools(test::kNoTools);
  // 0xFF never occurs in valid UTF-8, so this directory name has no text form.
  const fs::path odd = tools.folder() / "\xff\xfe";
  fs::create_directory(odd);
  test::ScopedCurrentDirectory inside(odd);
  EXPECT_EQ(current_directory(), std::nullopt);
}

TEST(CurrentDirectory, AnswersNothingWhenTheDirectoryIsGone) {
  FakeTools tools(test::kNoTools);
  const fs::path gone = tools.folder() / "gone";
  fs::create_directory(gone);
  test::ScopedCurrentDirectory inside(gone);
  // The directory is removed while it is still current, so the working directory can no longer be
  // resolved.
  fs::remove(gone);
  EXPECT_EQ(current_directory(), std::nullopt);
}

TEST(LocalDataDirectory, FollowsTheUsersDataFolder) {
  // With XDG_DATA_HOME set, its value is the expected answer unchanged.
  setenv("XDG_DATA_HOME", "/tmp/kilnbox-data-home", 1);
  EXPECT_EQ(local_data_directory(), "/tmp/kilnbox-data-home");
}

TEST(OpenAddress, AnswersFalseWhenNoProgramHandlesTheAddress) {
  EXPECT_FALSE(open_address("kilnbox-unknown-scheme://nothing"));
}

}  // namespace
}  // namespace kilnbox
