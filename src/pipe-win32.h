#pragma once
// The Win32 runner's handles, its pipes and the reader that drains a child's output pipe.
// Windows only; the runner (process-win32.cpp) and its tests use them.

#include <windows.h>

#include <string>
#include <utility>

namespace kilnbox::win32 {

// Closes a handle when it goes out of scope.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  ~Handle() { reset(); }
  HANDLE get() const { return handle_; }
  HANDLE* out() { return &handle_; }
  void reset() {
    if (handle_ != nullptr) CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

// One pipe: the end the child writes (inheritable) and the end this process reads (not).
struct Pipe {
  Handle read;
  Handle write;
};

// Makes `pipe`; false, with the system's error set, when it cannot be made.
bool make_pipe(Pipe& pipe);

// Reads one output pipe of a child to its end, on the calling thread or on a thread of its own.
// Only the pipe's end, when every writer has closed it, ends the stream; a read of no bytes,
// which a writer's empty write gives, does not. Any other failure of a read closes the pipe,
// so that a child still writing fails instead of blocking, and error() then gives its code.
// A stream that grows beyond the memory to hold it is read to its end all the same and thrown
// away, which too_large() then tells.
class PipeReader {
 public:
  // What the pipe gives is appended to `head`; with `keep` false it is thrown away.
  PipeReader(Handle pipe, std::string head, bool keep = true)
      : pipe_(std::move(pipe)), bytes_(std::move(head)), keep_(keep) {}
  PipeReader(const PipeReader&) = delete;
  PipeReader& operator=(const PipeReader&) = delete;
  // Reads on a thread of its own; false, with the system's error set, when none can be started.
  bool start();
  // Reads on the calling thread, until the stream has ended or a read has failed.
  void read();
  // Waits for the reading thread, if one was started, and gives what was kept.
  std::string finish();
  // 0, or the code of the read that failed.
  DWORD error() const { return error_; }
  bool too_large() const { return too_large_; }

 private:
  static DWORD WINAPI run(void* self);
  Handle pipe_;
  Handle thread_;
  std::string bytes_;
  bool keep_;
  bool too_large_ = false;
  DWORD error_ = 0;
};

}  // namespace kilnbox::win32
