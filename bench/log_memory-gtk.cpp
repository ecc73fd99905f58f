// Large-log benchmark, with the real shell around a page that packages again and again
// (bench/log_page). Needs a display (scripts/with-display.sh).
//
//   kilnbox_log_memory_bench [runs]
//
// 1. How much the UI process's peak resident size grows while a packaging run whose PyInstaller
//    writes 64 MiB to standard error (and 64 MiB to standard output) travels to the page, as a
//    multiple of the log; the median of `runs` windows, for an ASCII log, which the engine can
//    hold one byte a character, and a Chinese one, which it holds as UTF-16.
// 2. The UI process's resident size after the first and after the last of 40 successive
//    packaging runs in one window, each with an 8 MiB log: memory that settles, or memory that
//    grows with every run.
//
// This program also stands in for the tools: run as `pyinstaller -v` it says that the page is
// up and waits until the memory before the first run has been read; run as `pyinstaller` with
// packaging arguments it writes the log, and fails once the window has had its runs; run as
// `python` it says that a whole report reached the page and waits until the memory after it
// has been read.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "bench_process-posix.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kLargeLog = 64u << 20;
constexpr std::size_t kRepeatedLog = 8u << 20;
constexpr int kRepeatedRuns = 40;
constexpr std::string_view kEnd = "end of the log\n";

fs::path work_file(const char* name) {
  const char* folder = std::getenv("KILNBOX_BENCH_DIR");
  return fs::path(folder != nullptr ? folder : ".") / name;
}

// Writes whole copies of `line` up to about `size` bytes, then kEnd, to `fd`.
void write_stream(int fd, std::string_view line, std::size_t size) {
  std::string block;
  while (block.size() + line.size() <= (1u << 20)) block += line;
  for (std::size_t written = 0; written + block.size() <= size; written += block.size()) {
    if (write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) std::exit(1);
  }
  if (write(fd, kEnd.data(), kEnd.size()) != static_cast<ssize_t>(kEnd.size())) std::exit(1);
}

int count_of(const fs::path& file) {
  std::ifstream in(file);
  int count = 0;
  in >> count;
  return count;
}

int act_as_tool(const std::string& name, int argc, char** argv) {
  const fs::path runs_file = work_file("runs");
  if (name == "python") {
    const std::string run = std::to_string(count_of(runs_file));
    bench::touch(work_file(("done-" + run).c_str()));
    while (!fs::exists(work_file(("go-" + run).c_str()))) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::puts("Python 3.12.1");
    return 0;
  }
  if (argc > 1 && std::strcmp(argv[1], "-v") == 0) {
    bench::touch(work_file("ready"));
    while (!fs::exists(work_file("go"))) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::puts("6.5.0");
    return 0;
  }
  const int runs = count_of(runs_file);
  if (runs >= std::atoi(bench::environment("KILNBOX_BENCH_RUNS").c_str())) return 1;
  bench::touch(runs_file, std::to_string(runs + 1));
  // Lines of ASCII text, or of Chinese text (three bytes a character), whole lines either way.
  const bool wide = std::getenv("KILNBOX_BENCH_WIDE") != nullptr;
  const std::string_view line =
      wide ? "信息：正在分析模块依赖关系并收集二进制文件，请稍候。\n"
           : "12345 INFO: Analyzing modules and collecting binaries, please wait.\n";
  const std::size_t size =
      std::strtoull(bench::environment("KILNBOX_BENCH_LOG").c_str(), nullptr, 10);
  write_stream(2, line, size);
  write_stream(1, line, size);
  return 0;
}

double status_mib(pid_t pid, std::string_view field) {
  return static_cast<double>(bench::status_kib(pid, field)) / 1024.0;
}

struct Sample {
  double before_mib = 0;  // resident size before the first run
  double peak_mib = 0;    // peak resident size from the first run's start to its report's arrival
  double after_first_mib = 0;  // resident size once the first report has arrived
  double after_last_mib = 0;   // resident size once the last report has arrived
};

// One window that packages `runs` times with a log of `log` bytes.
std::optional<Sample> run_window(const std::string& program, const fs::path& work, bool wide,
                                 std::size_t log, int runs) {
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(work)) {
    if (entry.path().filename() != "bin") fs::remove_all(entry.path(), ignored);
  }
  std::vector<std::string> overrides = {
      "PATH=" + (work / "bin").string() + ":" + bench::environment("PATH"),
      "KILNBOX_BENCH_DIR=" + work.string(),
      "XDG_DATA_HOME=" + (work / "data").string(),
      "XDG_CACHE_HOME=" + (work / "cache").string(),
      "KILNBOX_BENCH_LOG=" + std::to_string(log),
      "KILNBOX_BENCH_RUNS=" + std::to_string(runs)};
  if (wide) overrides.emplace_back("KILNBOX_BENCH_WIDE=1");
  bench::Child child = bench::start(program, overrides);
  if (!child.started()) return std::nullopt;
  std::optional<Sample> sample;
  if (bench::wait_for_file(work / "ready", std::chrono::seconds(60))) {
    // Settled after start-up: the peak starts again from the resident size now.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Sample measured;
    measured.before_mib = status_mib(child.pid(), "VmRSS:");
    bench::reset_peak(child.pid());
    bench::touch(work / "go");
    bool whole = true;
    for (int run = 1; whole && run <= runs; ++run) {
      const std::string name = std::to_string(run);
      whole = bench::wait_for_file(work / ("done-" + name), std::chrono::seconds(300));
      if (run == 1) {
        measured.peak_mib = status_mib(child.pid(), "VmHWM:");
        measured.after_first_mib = status_mib(child.pid(), "VmRSS:");
      }
      if (run == runs) measured.after_last_mib = status_mib(child.pid(), "VmRSS:");
      bench::touch(work / ("go-" + name));
    }
    if (whole) {
      sample = measured;
    } else {
      std::fprintf(stderr, "a whole report never reached the page\n");
    }
  } else {
    std::fprintf(stderr, "%s never asked for the PyInstaller version\n", program.c_str());
  }
  child.kill_group();
  return sample;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string self = fs::path(argv[0]).filename();
  if (self == "python" || self == "pyinstaller") return act_as_tool(self, argc, argv);

  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const fs::path work =
      fs::temp_directory_path() / ("kilnbox-log-bench-" + std::to_string(getpid()));
  fs::create_directories(work / "bin");
  for (const char* tool : {"python", "pyinstaller"}) {
    fs::create_symlink(fs::canonical("/proc/self/exe"), work / "bin" / tool);
  }
  std::printf("fake pyinstaller: a %zu MiB log on standard error, %zu MiB on standard output\n",
              kLargeLog >> 20, kLargeLog >> 20);
  std::printf(
      "UI process, median of %d windows: resident before, peak growth during the run "
      "(and as a multiple of the log), resident after\n",
      runs);
  int status = 0;
  for (const bool wide : {false, true}) {
    std::vector<Sample> samples;
    for (int run = 0; run < runs; ++run) {
      if (auto sample = run_window(KILNBOX_LOG_BENCH_PROGRAM, work, wide, kLargeLog, 1)) {
        samples.push_back(*sample);
      }
    }
    if (samples.empty()) {
      status = 1;
      continue;
    }
    std::sort(samples.begin(), samples.end(), [](const Sample& a, const Sample& b) {
      return a.peak_mib - a.before_mib < b.peak_mib - b.before_mib;
    });
    const Sample& middle = samples[samples.size() / 2];
    const double growth = middle.peak_mib - middle.before_mib;
    std::printf("%-15s before %6.1f MiB  growth %6.1f MiB = %.2f x the log  after %6.1f MiB\n",
                wide ? "Chinese log" : "ASCII log", middle.before_mib, growth,
                growth / static_cast<double>(kLargeLog >> 20), middle.after_first_mib);
  }

  std::printf("\n%d packaging runs in one window, each with a %zu MiB log: UI process resident\n",
              kRepeatedRuns, kRepeatedLog >> 20);
  for (const bool wide : {false, true}) {
    const auto sample =
        run_window(KILNBOX_LOG_BENCH_PROGRAM, work, wide, kRepeatedLog, kRepeatedRuns);
    if (!sample) {
      status = 1;
      continue;
    }
    const double growth = sample->after_last_mib - sample->after_first_mib;
    std::printf(
        "%-15s after the first %6.1f MiB  after the last %6.1f MiB  = %+.1f MiB (%+.2f logs)\n",
        wide ? "Chinese log" : "ASCII log", sample->after_first_mib, sample->after_last_mib, growth,
        growth / static_cast<double>(kRepeatedLog >> 20));
  }
  fs::remove_all(work);
  return status;
}
