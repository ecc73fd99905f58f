// What running a child through the runner costs over starting it with its output thrown away.
// The fake pyinstaller writes 64 MiB to standard error and 64 MiB to standard output; each way
// of running it is timed a few times in this one process (median), and the peak memory of each
// is read in a forked child of its own, so that one way's peak does not hide another's.

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "builder.h"
#include "fakes.h"
#include "process.h"
#include "text.h"

extern char** environ;

namespace {

constexpr std::size_t kStreamSize = 64u << 20;
constexpr int kRepetitions = 5;

std::string program_path;

// Starts the fake with both streams on the given descriptors (or the null device) and waits.
pid_t start(int output_fd, int error_fd, posix_spawn_file_actions_t& actions) {
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (output_fd < 0) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  } else {
    posix_spawn_file_actions_adddup2(&actions, output_fd, 1);
    posix_spawn_file_actions_adddup2(&actions, error_fd, 2);
  }
  std::string name = "pyinstaller";
  char* argv[] = {name.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, program_path.c_str(), &actions, nullptr, argv, environ) != 0) {
    std::perror("posix_spawn");
    std::exit(1);
  }
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

void wait_for(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
}

// The floor: the child writes into the null device and nobody reads anything.
void direct_to_null() {
  posix_spawn_file_actions_t actions;
  wait_for(start(-1, -1, actions));
}

// Pipes of `pipe_size` bytes (0: the system's own) read to their ends into one reused buffer
// and dropped: the cost of the pipes alone.
void drained_and_dropped(int pipe_size) {
  int out[2];
  int err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) std::exit(1);
  if (pipe_size > 0) {
    fcntl(out[0], F_SETPIPE_SZ, pipe_size);
    fcntl(err[0], F_SETPIPE_SZ, pipe_size);
  }
  posix_spawn_file_actions_t actions;
  const pid_t pid = start(out[1], err[1], actions);
  close(out[1]);
  close(err[1]);
  std::vector<char> buffer(64 * 1024);
  std::array<pollfd, 2> fds{pollfd{out[0], POLLIN, 0}, pollfd{err[0], POLLIN, 0}};
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    poll(fds.data(), fds.size(), -1);
    for (pollfd& fd : fds) {
      if (fd.fd < 0 || fd.revents == 0) continue;
      if (read(fd.fd, buffer.data(), buffer.size()) <= 0) {
        close(fd.fd);
        fd.fd = -1;
      }
    }
  }
  wait_for(pid);
}

// The runner keeping both streams.
void runner_keeping_both() {
  const kilnbox::RunResult result = kilnbox::run_program("pyinstaller", {});
  if (!result.ok() || result.output->standard_error.size() != kStreamSize) std::exit(1);
}

// The packaging run itself: the log kept, decoded and put into the reply.
void packaging_run() {
  kilnbox::Builder cfg;
  cfg.script_file = "main.py";
  cfg.dist_path = "dist";
  cfg.clean = true;
  const kilnbox::CommandReply reply = kilnbox::run_pyinstaller(cfg);
  if (!reply.success || reply.text.size() < kStreamSize) std::exit(1);
}

// The runner keeping the log only, taken over as it is when it is valid UTF-8 (no copy).
void runner_keeping_the_log_moved() {
  kilnbox::RunResult result =
      kilnbox::run_program("pyinstaller", {}, kilnbox::Capture::standard_error_only);
  if (!result.ok()) std::exit(1);
  std::string log = std::move(result.output->standard_error);
  if (!kilnbox::is_valid_utf8(log)) log = kilnbox::decode_utf8_lossy(log);
  if (log.size() != kStreamSize) std::exit(1);
}

double seconds_of(const std::function<void()>& run) {
  const auto begin = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

double median_seconds(const std::function<void()>& run) {
  std::vector<double> times;
  for (int i = 0; i < kRepetitions; ++i) times.push_back(seconds_of(run));
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// The peak resident size, in MiB, of a forked child that runs `run` once.
double peak_mib(const std::function<void()>& run) {
  int report[2];
  if (pipe(report) != 0) std::exit(1);
  const pid_t pid = fork();
  if (pid == 0) {
    run();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const long kib = usage.ru_maxrss;
    if (write(report[1], &kib, sizeof kib) != sizeof kib) _exit(1);
    _exit(0);
  }
  close(report[1]);
  long kib = 0;
  if (read(report[0], &kib, sizeof kib) != sizeof kib) kib = -1;
  close(report[0]);
  wait_for(pid);
  return static_cast<double>(kib) / 1024.0;
}

}  // namespace

int main() {
  kilnbox::test::FakeTools tools;
  tools.set_stdout_size("pyinstaller", kStreamSize);
  tools.set_stderr_size("pyinstaller", kStreamSize);
  program_path = (tools.folder() / "pyinstaller").string();

  struct Way {
    const char* name;
    std::function<void()> run;
  };
  const Way ways[] = {{"direct, output to the null device", direct_to_null},
                      {"pipes drained and dropped", [] { drained_and_dropped(0); }},
                      {"1 MiB pipes drained and dropped", [] { drained_and_dropped(1 << 20); }},
                      {"runner keeping both streams", runner_keeping_both},
                      {"packaging run (run_pyinstaller)", packaging_run},
                      {"runner keeping the log, moved", runner_keeping_the_log_moved}};
  std::printf("fake pyinstaller: %zu MiB on standard error, %zu MiB on standard output\n",
              kStreamSize >> 20, kStreamSize >> 20);
  std::printf("median of %d runs; peak resident size of one run in a process of its own\n\n",
              kRepetitions);
  const double idle = peak_mib([] {});
  std::vector<double> medians;
  for (const Way& way : ways) {
    medians.push_back(median_seconds(way.run));
    std::printf("%-38s %8.3f s  peak %7.1f MiB\n", way.name, medians.back(), peak_mib(way.run));
  }
  std::printf("\nidle process peak: %.1f MiB (the stderr size is %zu MiB)\n", idle,
              kStreamSize >> 20);
  std::printf("ratio, packaging run / direct:                %.2f\n", medians[4] / medians[0]);
  std::printf("ratio, packaging run / drained:               %.2f\n", medians[4] / medians[1]);
  std::printf("ratio, packaging run / drained, 1 MiB pipes:  %.2f (the runner's own size)\n",
              medians[4] / medians[2]);
  std::printf("ratio, moved log run / drained, 1 MiB pipes:  %.2f\n", medians[5] / medians[2]);
  return 0;
}
