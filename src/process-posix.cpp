// The platform seam on Linux: program search, posix_spawn with two pipes drained by one poll
// loop, and the process's folders. Every call keeps its state on its own stack, so any number
// of threads may run children at once.

#include "process.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "text.h"

extern char** environ;

namespace kilnbox {
namespace {

constexpr std::size_t kChunk = 64 * 1024;
// The size asked of each pipe: the child writes this much between two of our reads, where the
// system's 64 KiB would make writer and reader take turns sixteen times as often.
constexpr int kPipeSize = 1 << 20;
// The room a stream gets once it outgrows its first chunk. It is address space only: memory is
// taken as the bytes are written, so a log of any size up to this is never copied to grow.
constexpr std::size_t kLargeRoom = std::size_t{256} << 20;

// "No such file or directory (os error 2)": the system's text for `code` and the code itself.
std::string os_error_text(int code) {
  std::array<char, 256> buffer{};
  const char* message = strerror_r(code, buffer.data(), buffer.size());
  const std::string decoded = decode_utf8_lossy(message);
  return std::string(trim(decoded)) + " (os error " + std::to_string(code) + ")";
}

RunResult failure(std::string text) {
  RunResult result;
  result.failure = std::move(text);
  return result;
}

bool is_executable_file(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The folder that holds the running executable, or nothing when the link cannot be read.
std::optional<std::string> own_folder() {
  std::string target(PATH_MAX, '\0');
  const ssize_t length = readlink("/proc/self/exe", target.data(), target.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return std::nullopt;
  target.resize(static_cast<std::size_t>(length));
  const std::size_t slash = target.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  return target.substr(0, slash == 0 ? 1 : slash);
}

std::string join_path(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

// The program's own folder first, then each absolute PATH entry in order. Empty and relative
// entries stand for the current directory or a folder below it, which is never searched.
std::optional<std::string> find_program(std::string_view name) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string_view::npos) {
    std::string path(name);
    if (is_executable_file(path)) return path;
    return std::nullopt;
  }
  if (const auto folder = own_folder()) {
    std::string path = join_path(*folder, name);
    if (is_executable_file(path)) return path;
  }
  const char* path_variable = std::getenv("PATH");
  for (std::string_view entry : split(path_variable ? path_variable : "", ":")) {
    if (entry.empty() || entry.front() != '/') continue;
    std::string path = join_path(entry, name);
    if (is_executable_file(path)) return path;
  }
  return std::nullopt;
}

// A descriptor closed when it goes out of scope.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Descriptor() { reset(); }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// Both ends of a pipe, marked close-on-exec so that no other child inherits them.
struct Pipe {
  Descriptor read_end;
  Descriptor write_end;
};

int open_pipe(Pipe& pipe) {
  int fds[2] = {-1, -1};
  if (pipe2(fds, O_CLOEXEC) != 0) return errno;
  pipe.read_end = Descriptor(fds[0]);
  pipe.write_end = Descriptor(fds[1]);
  // A system that allows less keeps its own size, which works as well, only slower.
  (void)fcntl(fds[0], F_SETPIPE_SZ, kPipeSize);
  return 0;
}

// The file actions and attributes of one start: the null device as standard input, the pipes
// as standard output and error, every other descriptor closed, default signal handling.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup() {
    posix_spawnattr_destroy(&attributes_);
    posix_spawn_file_actions_destroy(&actions_);
  }

  int prepare(int output_fd, int error_fd) {
    if (int e = posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0)) return e;
    if (int e = posix_spawn_file_actions_adddup2(&actions_, output_fd, 1)) return e;
    if (int e = posix_spawn_file_actions_adddup2(&actions_, error_fd, 2)) return e;
    if (int e = posix_spawn_file_actions_addclosefrom_np(&actions_, 3)) return e;
    // The child starts with no blocked signals and SIGPIPE at its default action, whatever
    // the calling thread has set for itself.
    sigset_t none;
    sigemptyset(&none);
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    if (int e = posix_spawnattr_setsigmask(&attributes_, &none)) return e;
    if (int e = posix_spawnattr_setsigdefault(&attributes_, &pipe_signal)) return e;
    const short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    return posix_spawnattr_setflags(&attributes_, flags);
  }

  int spawn(pid_t& pid, const std::string& path, char* const* argv) {
    return posix_spawn(&pid, path.c_str(), &actions_, &attributes_, argv, environ);
  }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

// The argument vector of the child: the bare name as its zeroth entry, then the arguments.
std::vector<char*> argument_vector(std::string& name, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 2);
  argv.push_back(name.data());
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// Asks for transparent huge pages across the 2 MiB aligned part of a large, still untouched
// buffer. Faulting in fresh memory 4 KiB at a time costs more than moving the bytes through
// the pipe; with huge pages it costs a few hundredths.
void advise_huge_pages(std::string& buffer) {
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  if (buffer.capacity() < 2 * kHugePage) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(buffer.data());
  const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (begin + buffer.capacity()) & ~(kHugePage - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

// The capacity for a stream of `needed` bytes behind a head of `head` bytes: the first chunk,
// then kLargeRoom, then powers of two, so that a power-of-two sized stream never needs more.
std::size_t room_for(std::size_t head, std::size_t needed) {
  const std::size_t room = std::bit_ceil(std::max(needed, kChunk));
  return head + (room > kChunk ? std::max(room, kLargeRoom) : room);
}

// Appends `bytes` to `into`, which began with `head` bytes of the caller's. Growing copies what
// the stream holds, so it grows seldom (room_for). The larger buffer gets its memory advice
// before the old bytes are copied into it.
void append_chunk(std::string& into, std::size_t head, const char* bytes, std::size_t count) {
  const std::size_t needed = into.size() + count;
  if (needed > into.capacity()) {
    std::string larger;
    try {
      larger.reserve(room_for(head, needed - head));
    } catch (const std::bad_alloc&) {
      // A system that commits all address space at once may refuse the large room.
      larger.reserve(head + std::bit_ceil(needed - head));
    }
    advise_huge_pages(larger);
    larger.append(into);
    into.swap(larger);
  }
  into.append(bytes, count);
}

// One output pipe of the child and where its bytes go (nowhere when `into` is null).
struct Stream {
  Descriptor fd;
  std::string* into = nullptr;
  std::size_t head = 0;    // the bytes `into` held before the stream
  bool too_large = false;  // `into` could not grow: the rest of the stream was thrown away
};

// Reads what is waiting on `stream`; closes it at its end. Returns 0 or the error number.
int read_available(Stream& stream, char* buffer) noexcept {
  const ssize_t count = read(stream.fd.get(), buffer, kChunk);
  if (count > 0) {
    if (stream.into) {
      try {
        append_chunk(*stream.into, stream.head, buffer, static_cast<std::size_t>(count));
      } catch (const std::bad_alloc&) {
        // The stream is read to its end all the same, so that the child can finish.
        std::string().swap(*stream.into);
        stream.into = nullptr;
        stream.too_large = true;
      }
    }
    return 0;
  }
  if (count == 0) {
    stream.fd.reset();
    return 0;
  }
  if (errno == EINTR || errno == EAGAIN) return 0;
  const int error = errno;
  // Closing the pipe lets a child that goes on writing fail instead of blocking forever.
  stream.fd.reset();
  return error;
}

// Reads both pipes to their ends, whichever has data first, through `buffer` (kChunk bytes).
// Returns 0 or the first error.
int drain(Stream& output, Stream& error, char* buffer) noexcept {
  int first_error = 0;
  while (output.fd.get() >= 0 || error.fd.get() >= 0) {
    std::array<pollfd, 2> fds{pollfd{output.fd.get(), POLLIN, 0},
                              pollfd{error.fd.get(), POLLIN, 0}};
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      first_error = errno;
      output.fd.reset();
      error.fd.reset();
      break;
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const int e = read_available(i == 0 ? output : error, buffer);
      if (e != 0 && first_error == 0) first_error = e;
    }
  }
  return first_error;
}

// Waits for the child and reads its status: the exit code, or 128 + the signal that ended it.
int wait_child(pid_t pid, std::uint32_t& exit_code) noexcept {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return errno;
  }
  if (WIFEXITED(status)) {
    exit_code = static_cast<std::uint32_t>(WEXITSTATUS(status));
  } else {
    exit_code = 128u + static_cast<std::uint32_t>(WTERMSIG(status));
  }
  return 0;
}

}  // namespace

RunResult run_program(std::string_view program, const std::vector<std::string>& arguments,
                      Capture capture, std::string error_head) {
  if (has_nul(program)) return failure(std::string(kNulByteFound));
  const std::optional<std::string> path = find_program(program);
  if (!path) return failure(std::string(kProgramNotFound));
  for (const std::string& argument : arguments) {
    if (has_nul(argument)) return failure(std::string(kNulByteFound));
  }

  Pipe output_pipe;
  Pipe error_pipe;
  if (int e = open_pipe(output_pipe)) return failure(os_error_text(e));
  if (int e = open_pipe(error_pipe)) return failure(os_error_text(e));
  SpawnSetup setup;
  if (int e = setup.prepare(output_pipe.write_end.get(), error_pipe.write_end.get())) {
    return failure(os_error_text(e));
  }
  std::string name(program);
  const std::vector<char*> argv = argument_vector(name, arguments);
  // Everything the reading needs is had before the child exists.
  const auto buffer = std::make_unique<char[]>(kChunk);
  ChildOutput child;
  child.standard_error = std::move(error_head);
  pid_t pid = 0;
  if (int e = setup.spawn(pid, *path, argv.data())) return failure(os_error_text(e));
  // Nothing from here to the wait can throw, so the child is always waited for.
  // Only the child may hold the write ends now, so the reads below see the end of each stream.
  output_pipe.write_end.reset();
  error_pipe.write_end.reset();

  Stream output{std::move(output_pipe.read_end),
                capture == Capture::both_streams ? &child.standard_output : nullptr};
  Stream error{std::move(error_pipe.read_end), &child.standard_error, child.standard_error.size()};
  const int read_error = drain(output, error, buffer.get());
  const int wait_error = wait_child(pid, child.exit_code);
  if (wait_error != 0) return failure(os_error_text(wait_error));
  if (read_error != 0) return failure(os_error_text(read_error));
  if (output.too_large || error.too_large) return failure(std::string(kOutputTooLarge));
  RunResult result;
  result.output = std::move(child);
  return result;
}

std::optional<std::string> current_directory() {
  std::string buffer(256, '\0');
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(std::strlen(buffer.c_str()));
  if (!is_valid_utf8(buffer)) return std::nullopt;
  return buffer;
}

std::optional<std::string> local_data_directory() {
  const char* folder = g_get_user_data_dir();
  if (folder == nullptr || *folder == '\0') return std::nullopt;
  return std::string(folder);
}

bool open_address(const std::string& address) {
  GError* error = nullptr;
  const gboolean opened = g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error);
  if (error != nullptr) g_error_free(error);
  return opened != FALSE;
}

}  // namespace kilnbox
