// The Win32 runner's pipe reader: only the pipe's end ends a stream, and a read that fails is
// told and closes the pipe, so that its writer is not left blocked.
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "pipe-win32.h"
#include "text-win32.h"

namespace kilnbox::win32 {
namespace {

void write(HANDLE pipe, const std::string& bytes) {
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(pipe, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
  ASSERT_EQ(written, bytes.size());
}

// An empty write reaches the reader as a read of no bytes on Windows, which is no end of the
// stream; wine hands the reader nothing for it, so there this shows only the plain end.
TEST(PipeReader, ReadsToThePipesEndPastEmptyWrites) {
  Pipe pipe;
  ASSERT_TRUE(make_pipe(pipe));
  write(pipe.write.get(), "abc");
  write(pipe.write.get(), "");
  write(pipe.write.get(), "def");
  pipe.write.reset();
  PipeReader reader(std::move(pipe.read), "head:");
  reader.read();
  EXPECT_EQ(reader.error(), 0u);
  EXPECT_EQ(reader.finish(), "head:abcdef");
}

// A handle to a pipe's read end without the right to read: ReadFile fails on it. It is the only
// read end left, so once the reader has closed it the writer fails instead of blocking.
TEST(PipeReader, AFailedReadIsToldAndClosesThePipe) {
  for (const bool on_a_thread : {false, true}) {
    SCOPED_TRACE(on_a_thread ? "on a thread of its own" : "on the calling thread");
    Pipe pipe;
    ASSERT_TRUE(make_pipe(pipe));
    Handle unreadable;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), pipe.read.get(), GetCurrentProcess(),
                                unreadable.out(), SYNCHRONIZE, FALSE, 0));
    pipe.read.reset();
    write(pipe.write.get(), "lost");
    PipeReader reader(std::move(unreadable), "head:");
    if (on_a_thread) {
      ASSERT_TRUE(reader.start());
    } else {
      reader.read();
    }
    EXPECT_EQ(reader.finish(), "head:");
    EXPECT_NE(reader.error(), 0u);
    EXPECT_NE(reader.error(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
    EXPECT_NE(
        os_error_text(reader.error()).find("(os error " + std::to_string(reader.error()) + ")"),
        std::string::npos);
    DWORD written = 0;
    EXPECT_FALSE(WriteFile(pipe.write.get(), "more", 4, &written, nullptr));
  }
}

}  // namespace
}  // namespace kilnbox::win32
