#pragma once
// The platform seam for child processes and the process's folders: everything of the core that
// touches the operating system. process-posix.cpp and process-win32.cpp implement it; the build
// takes the platform's one.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kilnbox {

// What a child wrote and how it ended.
struct ChildOutput {
  std::uint32_t exit_code = 0;  // a child ended by a signal reads as non-zero
  std::string standard_output;  // raw bytes
  std::string standard_error;   // raw bytes
};

// The runners' own failure texts, the same on every system.
inline constexpr std::string_view kProgramNotFound = "program not found";
inline constexpr std::string_view kNulByteFound = "nul byte found in provided data";
inline constexpr std::string_view kOutputTooLarge =
    "the program's output was too large to hold in memory";

// True when `text` holds a nul, which no system can hand a child in a name or an argument.
inline bool has_nul(std::string_view text) {
  return text.find('\0') != std::string_view::npos;
}

// The outcome of running a child: its output, or the text of why it could not be run.
struct RunResult {
  std::optional<ChildOutput> output;
  std::string failure;  // "program not found", "nul byte found in provided data", or the OS text
  bool ok() const { return output.has_value(); }
};

// Which of the child's output streams the caller keeps. A stream that is not kept is still read
// to its end, chunk by chunk, and thrown away, so a large output that nobody shows costs no memory.
enum class Capture { both_streams, standard_error_only };

// Runs `program` (a bare name, looked up by the platform's program search) with `arguments`,
// each handed over as exactly one argument; no shell is involved. Standard input is the null
// device, and no console window is opened. Both output pipes are drained concurrently until
// each has ended, that is until the child and every process it has handed them to (its own
// children among them) have closed them; then the call waits for the child to exit. There is
// no time limit. The kept standard error starts with `error_head`: a caller that shows the log
// behind a text of its own gets both in one buffer, without a second copy of the log. When the
// output grows beyond the memory to hold it, the rest is read and thrown away, the child is
// waited for all the same, and the run fails with kOutputTooLarge.
RunResult run_program(std::string_view program, const std::vector<std::string>& arguments,
                      Capture capture = Capture::both_streams, std::string error_head = {});

// What starts a program and collects what it writes, as run_program does: run_program itself,
// or a test's stand-in handed to the code under test.
using ProgramRunner =
    std::function<RunResult(std::string_view program, const std::vector<std::string>& arguments,
                            Capture capture, std::string error_head)>;

// The process's current directory as UTF-8 text; nothing when it cannot be read or its name
// is not valid text.
std::optional<std::string> current_directory();

// The user's local application-data folder (the base of the web view's profile folder);
// nothing when it cannot be determined.
std::optional<std::string> local_data_directory();

// Hands `address` to the system's default program for its scheme. The caller has already
// checked it against the link pattern. Returns false when nothing could be opened.
bool open_address(const std::string& address);

}  // namespace kilnbox
