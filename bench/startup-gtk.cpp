// Start-up benchmark: for Kilnbox and for a minimal WebKitGTK program showing the same page,
// the time from process start to the page's DOMContentLoaded and the peak memory of the UI,
// web and network processes together. Needs a display (scripts/with-display.sh).
//
//   kilnbox_startup_bench [runs]
//
// Kilnbox's page asks for the Python version right after DOMContentLoaded (one call to the
// native side later), so this program also stands in for `python`: run under that name it
// writes the time it was started to KILNBOX_BENCH_STAMP. Kilnbox's figure therefore includes
// one bridge round trip and one process start more than the baseline's.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "bench_process-posix.h"

namespace {

namespace fs = std::filesystem;

long long monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

int act_as_tool(const std::string& name) {
  if (name == "python") {
    const long long now = monotonic_ns();
    if (const char* path = std::getenv("KILNBOX_BENCH_STAMP")) {
      bench::touch(path, std::to_string(now) + "\n");
    }
    std::puts("Python 3.12.1");
  } else {
    std::puts("6.5.0");
  }
  return 0;
}

// The parent of every process, from /proc.
std::map<pid_t, pid_t> parents() {
  std::map<pid_t, pid_t> result;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...; comm may hold blanks and parentheses.
    auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    result[static_cast<pid_t>(std::stol(name))] = parent;
  }
  return result;
}

// The sum of the peaks of `root` and all its descendants.
long tree_peak_kib(pid_t root) {
  auto all = parents();
  std::vector<pid_t> tree = {root};
  for (std::size_t i = 0; i < tree.size(); ++i) {
    for (const auto& [pid, parent] : all) {
      if (parent == tree[i]) tree.push_back(pid);
    }
  }
  long total = 0;
  for (pid_t pid : tree) total += bench::status_kib(pid, "VmHWM:");
  return total;
}

struct Sample {
  double startup_ms = 0;
  double memory_mib = 0;
};

std::optional<Sample> run_once(const std::string& program, const fs::path& work) {
  fs::path stamp = work / "stamp";
  fs::remove(stamp);
  const long long start = monotonic_ns();
  bench::Child child =
      bench::start(program, {"PATH=" + (work / "bin").string() + ":" + bench::environment("PATH"),
                             "KILNBOX_BENCH_STAMP=" + stamp.string(),
                             "XDG_DATA_HOME=" + (work / "data").string(),
                             "XDG_CACHE_HOME=" + (work / "cache").string()});
  if (!child.started()) return std::nullopt;
  std::optional<Sample> sample;
  bench::wait_for_file(stamp, std::chrono::seconds(30));
  if (fs::exists(stamp)) {
    long long loaded = 0;
    std::ifstream(stamp) >> loaded;
    // Let the page finish loading and painting before the peaks are read.
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    sample = Sample{static_cast<double>(loaded - start) / 1e6,
                    static_cast<double>(tree_peak_kib(child.pid())) / 1024.0};
  } else {
    std::fprintf(stderr, "%s never reached DOMContentLoaded\n", program.c_str());
  }
  child.kill_group();
  return sample;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::size_t middle = values.size() / 2;
  return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string self = fs::path(argv[0]).filename();
  if (self == "python" || self == "pyinstaller") return act_as_tool(self);

  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const std::vector<std::pair<std::string, std::string>> programs = {
      {"kilnbox", KILNBOX_PROGRAM}, {"baseline", KILNBOX_BASELINE_PROGRAM}};

  fs::path root = fs::temp_directory_path() / ("kilnbox-bench-" + std::to_string(getpid()));
  std::map<std::string, std::vector<Sample>> samples;
  for (const auto& [name, program] : programs) {
    fs::create_directories(root / name / "bin");
    for (const char* tool : {"python", "pyinstaller"}) {
      fs::create_symlink(fs::canonical("/proc/self/exe"), root / name / "bin" / tool);
    }
    run_once(program, root / name);  // warm-up: profile folder, caches, page cache of the files
  }
  for (int run = 0; run < runs; ++run) {
    for (const auto& [name, program] : programs) {
      if (auto sample = run_once(program, root / name)) samples[name].push_back(*sample);
    }
  }
  fs::remove_all(root);

  std::printf("%-9s %6s %28s %26s\n", "program", "runs", "start to DOMContentLoaded ms",
              "peak memory MiB (3 procs)");
  std::map<std::string, std::pair<double, double>> medians;
  for (const auto& [name, program] : programs) {
    std::vector<double> times;
    std::vector<double> memory;
    for (const auto& sample : samples[name]) {
      times.push_back(sample.startup_ms);
      memory.push_back(sample.memory_mib);
    }
    if (times.empty()) return 1;
    medians[name] = {median(times), median(memory)};
    std::printf("%-9s %6zu %14.1f (%.1f-%.1f) %14.1f (%.1f-%.1f)\n", name.c_str(), times.size(),
                medians[name].first, *std::min_element(times.begin(), times.end()),
                *std::max_element(times.begin(), times.end()), medians[name].second,
                *std::min_element(memory.begin(), memory.end()),
                *std::max_element(memory.begin(), memory.end()));
  }
  std::printf("kilnbox / baseline: start-up %.3f, memory %.3f (medians)\n",
              medians["kilnbox"].first / medians["baseline"].first,
              medians["kilnbox"].second / medians["baseline"].second);
  return 0;
}
