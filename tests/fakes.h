#pragma once
// Stand-ins for what the code under test reaches outside itself: fake python and pyinstaller
// programs in a fresh folder that stands first (and, unless a test adds more, alone) on PATH, so
// a test never reaches the machine's real tools; a fake child runner to hand the packaging run;
// and the current directory changed for a test's span.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "process.h"

namespace kilnbox::test {

// --- The platform's part (fakes-posix.cpp, fakes-win32.cpp)

// "python" here, "python.exe" on Windows.
std::string executable_name(std::string_view tool);

// The character between the entries of PATH.
char path_list_separator();

// An environment variable of this process as UTF-8 text; nothing when it is not set.
std::optional<std::string> environment_variable(const char* name);

// Sets an environment variable of this process to UTF-8 text, or removes it for nothing.
void set_environment_variable(const char* name, const std::optional<std::string>& value);

// --- Portable

// Sets an environment variable for the object's lifetime and restores it after.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::optional<std::string>& value)
      : name_(name), saved_(environment_variable(name)) {
    set_environment_variable(name, value);
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;
  ~ScopedVariable() { set_environment_variable(name_, saved_); }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

// A fresh folder under the temporary folder, removed with all it holds at the end.
class ScratchFolder {
 public:
  ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The fake tool program built beside the tests (overridden by KILNBOX_FAKE_TOOL when set).
std::filesystem::path fake_tool_program();

// Copies the fake tool into `folder` under the name `tool`.
void install_fake_tool(const std::filesystem::path& folder, std::string_view tool);

// For a FakeTools folder that starts empty.
inline const std::vector<std::string> kNoTools;

// A folder of fake tools put on PATH for the object's lifetime; PATH is restored and the
// folder removed when it ends. Each tool's behaviour is set per test through the setters.
class FakeTools {
 public:
  explicit FakeTools(std::vector<std::string> tools = {"python", "pyinstaller"});

  const std::filesystem::path& folder() const { return folder_.path(); }

  // PATH becomes the fake folder followed by `entries`, in order, as given.
  void set_path_after(const std::vector<std::string>& entries);
  // PATH becomes exactly `value` (which need not name the fake folder).
  static void set_path(const std::string& value);

  void install(std::string_view tool);

  void set_stdout(std::string_view tool, std::string_view bytes);
  void set_stderr(std::string_view tool, std::string_view bytes);
  // The stream's bytes (or a generated line of text) repeated up to `size` bytes.
  void set_stdout_size(std::string_view tool, std::size_t size);
  void set_stderr_size(std::string_view tool, std::size_t size);
  void set_exit_code(std::string_view tool, int code);
  void set_signal(std::string_view tool, int signal_number);
  void set_sleep_ms(std::string_view tool, int milliseconds);

  // From now on the tool writes down what it receives each time it runs.
  void record(std::string_view tool);
  // The arguments of the tool's last recorded run (without the program name); nothing when
  // it has not run since recording began.
  std::optional<std::vector<std::string>> arguments(std::string_view tool) const;
  // Another record of the last run: "cwd", "env", "stdin" or "fds".
  std::optional<std::string> recorded(std::string_view tool, std::string_view what) const;

 private:
  std::filesystem::path setting(std::string_view tool, std::string_view name) const;
  void write_setting(std::string_view tool, std::string_view name, std::string_view bytes);

  ScratchFolder folder_;
  ScopedVariable path_{"PATH", environment_variable("PATH")};  // PATH as it was, restored
};

// A stand-in for the platform's child runner, handed to the code under test in its place: it
// records what it was asked to start and answers a prepared result, its kept log behind the
// head it was given, as the real runner's is.
struct FakeRunner {
  int calls = 0;
  std::string program;
  std::vector<std::string> arguments;
  Capture capture = Capture::both_streams;
  RunResult next;

  ProgramRunner runner() {
    return [this](std::string_view name, const std::vector<std::string>& args, Capture kept,
                  std::string error_head) {
      ++calls;
      program = name;
      arguments = args;
      capture = kept;
      RunResult result = next;
      if (result.output) result.output->standard_error.insert(0, error_head);
      return result;
    };
  }
};

// Makes `folder` the current directory for the object's lifetime.
class ScopedCurrentDirectory {
 public:
  explicit ScopedCurrentDirectory(const std::filesystem::path& folder)
      : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ScopedCurrentDirectory(const ScopedCurrentDirectory&) = delete;
  ScopedCurrentDirectory& operator=(const ScopedCurrentDirectory&) = delete;
  ~ScopedCurrentDirectory() { std::filesystem::current_path(saved_); }

 private:
  std::filesystem::path saved_;
};

// Cuts NUL-terminated entries apart: "a\0\0b\0" is "a", "", "b".
std::vector<std::string> split_nul_terminated(std::string_view bytes);

// Reads a whole file; nothing when it cannot be opened.
std::optional<std::string> read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace kilnbox::test
