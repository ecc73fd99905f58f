#pragma once
// What the benchmarks that run the real program share: starting it in a process group of its
// own with a changed environment, waiting for the files its fake tools write, and reading a
// process's memory figures from /proc.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace bench {

inline std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Creates `path`, or renews it, whole: a reader never sees it half written.
inline void touch(const std::filesystem::path& path, std::string_view text = "") {
  const std::filesystem::path temporary = path.string() + ".tmp";
  std::ofstream(temporary) << text;
  std::filesystem::rename(temporary, path);
}

inline bool wait_for_file(const std::filesystem::path& path, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!std::filesystem::exists(path)) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A figure of /proc/<pid>/status in kibibytes ("VmHWM:", "VmRSS:"), 0 when absent.
inline long status_kib(pid_t pid, std::string_view field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field)) return std::stol(line.substr(field.size()));
  }
  return 0;
}

// Starts the peak resident size (VmHWM) of `pid` again from its resident size now.
inline void reset_peak(pid_t pid) {
  std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5\n";
}

// A program started in a process group of its own, ended with its whole group.
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid) {}
  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // The program and the engine's processes alike.
  void kill_group() {
    if (pid_ <= 0) return;
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

 private:
  pid_t pid_;
};

// Starts `program` with this process's environment, where each "NAME=value" of `overrides`
// replaces the variable of that name.
inline Child start(const std::string& program, const std::vector<std::string>& overrides) {
  std::vector<std::string> texts;
  for (char** item = environ; *item != nullptr; ++item) {
    const std::string_view text = *item;
    bool replaced = false;
    for (const std::string& override_text : overrides) {
      const std::string_view name =
          std::string_view(override_text).substr(0, override_text.find('=') + 1);
      replaced = replaced || text.starts_with(name);
    }
    if (!replaced) texts.emplace_back(text);
  }
  texts.insert(texts.end(), overrides.begin(), overrides.end());
  std::vector<char*> env;
  for (std::string& text : texts) env.push_back(text.data());
  env.push_back(nullptr);
  std::string argument0 = program;
  char* argv[] = {argument0.data(), nullptr};

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = 0;
  const int failed = posix_spawn(&pid, program.c_str(), nullptr, &attributes, argv, env.data());
  posix_spawnattr_destroy(&attributes);
  if (failed != 0) {
    std::fprintf(stderr, "%s could not be started: %s\n", program.c_str(), std::strerror(failed));
    return Child(0);
  }
  return Child(pid);
}

}  // namespace bench
