// A child's output pipes on Win32: making them and draining them.

#include "pipe-win32.h"

#include <new>

namespace kilnbox::win32 {

bool make_pipe(Pipe& pipe) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  if (!CreatePipe(pipe.read.out(), pipe.write.out(), &inherit, 0)) return false;
  // The pipe is made inheritable and only the read end then loses that, so the child receives the
  // write end alone.
  return SetHandleInformation(pipe.read.get(), HANDLE_FLAG_INHERIT, 0) != 0;
}

bool PipeReader::start() {
  *thread_.out() = CreateThread(nullptr, 0, &PipeReader::run, this, 0, nullptr);
  return thread_.get() != nullptr;
}

void PipeReader::read() {
  char buffer[65536];
  for (;;) {
    DWORD count = 0;
    if (!ReadFile(pipe_.get(), buffer, sizeof buffer, &count, nullptr)) {
      const DWORD code = GetLastError();
      // ERROR_BROKEN_PIPE is the stream's normal end, when every writer has closed, so it leaves
      // error_ at 0.
      if (code != ERROR_BROKEN_PIPE) error_ = code;
      pipe_.reset();
      return;
    }
    // Bytes not kept are still read, so a writing child never blocks on a full pipe.
    if (!keep_ || count == 0) continue;
    try {
      bytes_.append(buffer, count);
    } catch (const std::bad_alloc&) {
      // Swapping with an empty string releases the buffer's memory, which clear() would keep.
      std::string().swap(bytes_);
      keep_ = false;
      too_large_ = true;
    }
  }
}

std::string PipeReader::finish() {
  // The wait comes first because the reading thread still appends to bytes_ until it returns.
  if (thread_.get() != nullptr) WaitForSingleObject(thread_.get(), INFINITE);
  return std::move(bytes_);
}

// `self` is the PipeReader that start() passed, so it must stay alive until finish() has waited.
DWORD WINAPI PipeReader::run(void* self) {
  static_cast<PipeReader*>(self)->read();
  return 0;
}

}  // namespace kilnbox::win32
