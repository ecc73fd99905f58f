// The platform seam on Win32: child processes, the current directory, the local
// application-data folder and the system's "open" action.
#include <windows.h>
// After windows.h, which they need.
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <new>
#include <string>

#include "command_line.h"
#include "process.h"
#include "program_search-win32.h"
#include "text-win32.h"

namespace kilnbox {
namespace {

using win32::narrow;
using win32::os_error_text;
using win32::widen;

// Closes a handle when it goes out of scope.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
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

// The failure of the last system call, as a run result.
RunResult last_error_result() {
  return RunResult{std::nullopt, os_error_text(GetLastError())};
}

// One pipe: the end the child writes (inheritable) and the end this process reads (not).
struct Pipe {
  Handle read;
  Handle write;
};

bool make_pipe(Pipe& pipe) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  if (!CreatePipe(pipe.read.out(), pipe.write.out(), &inherit, 0)) return false;
  return SetHandleInformation(pipe.read.get(), HANDLE_FLAG_INHERIT, 0) != 0;
}

// Reads a pipe to its end (or to the first read error) on a thread of its own.
class PipeReader {
 public:
  // What the pipe gives is appended to `head`.
  PipeReader(HANDLE pipe, std::string head) : pipe_(pipe), bytes_(std::move(head)) {}
  bool start() {
    *thread_.out() = CreateThread(nullptr, 0, &PipeReader::run, this, 0, nullptr);
    return thread_.get() != nullptr;
  }
  std::string finish() {
    WaitForSingleObject(thread_.get(), INFINITE);
    return std::move(bytes_);
  }
  bool too_large() const { return too_large_; }
  // Without `bytes` the pipe is still read to its end, and what it gives is thrown away; so is
  // the rest of a stream that grows beyond the memory to hold it, which `too_large` then tells.
  static void read_all(HANDLE pipe, std::string* bytes, bool& too_large) {
    char buffer[65536];
    DWORD count = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &count, nullptr) && count > 0) {
      if (bytes == nullptr) continue;
      try {
        bytes->append(buffer, count);
      } catch (const std::bad_alloc&) {
        std::string().swap(*bytes);
        bytes = nullptr;
        too_large = true;
      }
    }
  }

 private:
  static DWORD WINAPI run(void* self) {
    auto* reader = static_cast<PipeReader*>(self);
    read_all(reader->pipe_, &reader->bytes_, reader->too_large_);
    return 0;
  }
  HANDLE pipe_;
  Handle thread_;
  std::string bytes_;
  bool too_large_ = false;
};

// A process attribute list naming exactly the handles the child may inherit.
class InheritList {
 public:
  bool init(HANDLE* handles, std::size_t count) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!InitializeProcThreadAttributeList(list_, 1, 0, &size)) {
      list_ = nullptr;
      return false;
    }
    return UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                                     count * sizeof(HANDLE), nullptr, nullptr) != 0;
  }
  ~InheritList() {
    if (list_ != nullptr) DeleteProcThreadAttributeList(list_);
  }
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::string storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

Handle open_null_device() {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return Handle(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                            OPEN_EXISTING, 0, nullptr));
}

// Starts the child with its three standard handles; the process handle, or a failure text.
RunResult start_child(const std::wstring& path, std::wstring& command_line, HANDLE input,
                      HANDLE output, HANDLE error, Handle& process) {
  HANDLE inherited[] = {input, output, error};
  InheritList list;
  if (!list.init(inherited, 3)) return last_error_result();
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input;
  startup.StartupInfo.hStdOutput = output;
  startup.StartupInfo.hStdError = error;
  startup.lpAttributeList = list.get();
  PROCESS_INFORMATION started{};
  const DWORD flags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT;
  if (!CreateProcessW(path.c_str(), command_line.data(), nullptr, nullptr, TRUE, flags, nullptr,
                      nullptr, &startup.StartupInfo, &started)) {
    return last_error_result();
  }
  CloseHandle(started.hThread);
  *process.out() = started.hProcess;
  return RunResult{ChildOutput{}, {}};
}

// Waits for the child and takes its exit code.
RunResult wait_for(HANDLE process, ChildOutput output) {
  if (WaitForSingleObject(process, INFINITE) == WAIT_FAILED) return last_error_result();
  DWORD code = 0;
  if (!GetExitCodeProcess(process, &code)) return last_error_result();
  output.exit_code = code;
  return RunResult{std::move(output), {}};
}

}  // namespace

RunResult run_program(std::string_view program, const std::vector<std::string>& arguments,
                      Capture capture, std::string error_head) {
  if (has_nul(program)) return RunResult{std::nullopt, std::string(kNulByteFound)};
  const std::optional<std::wstring> path = win32::find_program(widen(program));
  if (!path) return RunResult{std::nullopt, std::string(kProgramNotFound)};
  for (const std::string& argument : arguments) {
    if (has_nul(argument)) return RunResult{std::nullopt, std::string(kNulByteFound)};
  }
  // The child sees the path that was found as its program name.
  const std::string name = narrow(*path).value_or(std::string(program));
  std::wstring command_line = widen(windows_command_line(name, arguments));

  Handle input = open_null_device();
  if (input.get() == nullptr) return last_error_result();
  Pipe out, err;
  if (!make_pipe(out) || !make_pipe(err)) return last_error_result();
  PipeReader error_reader(err.read.get(), std::move(error_head));
  if (!error_reader.start()) return last_error_result();

  Handle process;
  RunResult started =
      start_child(*path, command_line, input.get(), out.write.get(), err.write.get(), process);
  // Only the child may hold the writing ends now, so both reads end when it does.
  out.write.reset();
  err.write.reset();
  input.reset();
  ChildOutput output;
  std::string* kept = capture == Capture::both_streams ? &output.standard_output : nullptr;
  bool output_too_large = false;
  if (started.ok()) PipeReader::read_all(out.read.get(), kept, output_too_large);
  output.standard_error = error_reader.finish();
  if (!started.ok()) return started;
  RunResult result = wait_for(process.get(), std::move(output));
  if (result.ok() && (output_too_large || error_reader.too_large())) {
    return RunResult{std::nullopt, std::string(kOutputTooLarge)};
  }
  return result;
}

std::optional<std::string> current_directory() {
  const DWORD size = GetCurrentDirectoryW(0, nullptr);
  if (size == 0) return std::nullopt;
  std::wstring directory(size, L'\0');
  const DWORD length = GetCurrentDirectoryW(size, directory.data());
  if (length == 0 || length >= size) return std::nullopt;
  directory.resize(length);
  return narrow(directory);
}

std::optional<std::string> local_data_directory() {
  wchar_t* folder = nullptr;
  if (FAILED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder))) {
    CoTaskMemFree(folder);
    return std::nullopt;
  }
  std::optional<std::string> text = narrow(folder);
  CoTaskMemFree(folder);
  return text;
}

bool open_address(const std::string& address) {
  // The shell's "open" may hand the address to a COM extension, which needs COM on this thread.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  const std::wstring file = widen(address);
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", file.c_str(), nullptr, nullptr, SW_SHOW));
  if (SUCCEEDED(com)) CoUninitialize();
  return result > 32;
}

}  // namespace kilnbox
