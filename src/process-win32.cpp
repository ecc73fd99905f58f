// The platform seam on Win32: child processes, the current directory, the local
// application-data folder and the system's "open" action.
#include <windows.h>
// After windows.h, which they need.
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <string>

#include "command_line.h"
#include "pipe-win32.h"
#include "process.h"
#include "program_search-win32.h"
#include "text-win32.h"

namespace kilnbox {
namespace {

using win32::Handle;
using win32::make_pipe;
using win32::narrow;
using win32::os_error_text;
using win32::Pipe;
using win32::PipeReader;
using win32::widen;

// The failure of the last system call, as a run result.
RunResult last_error_result() {
  return RunResult{std::nullopt, os_error_text(GetLastError())};
}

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
  PipeReader error_reader(std::move(err.read), std::move(error_head));
  if (!error_reader.start()) return last_error_result();

  Handle process;
  RunResult started =
      start_child(*path, command_line, input.get(), out.write.get(), err.write.get(), process);
  // Only the child may hold the writing ends now, so both reads end when it does.
  out.write.reset();
  err.write.reset();
  input.reset();
  PipeReader output_reader(std::move(out.read), {}, capture == Capture::both_streams);
  if (started.ok()) output_reader.read();
  ChildOutput output;
  output.standard_output = output_reader.finish();
  output.standard_error = error_reader.finish();
  if (!started.ok()) return started;
  // A pipe whose read failed is closed by then, so the child ends all the same.
  RunResult result = wait_for(process.get(), std::move(output));
  if (!result.ok()) return result;
  for (const PipeReader* reader : {&output_reader, &error_reader}) {
    if (reader->error() != 0) return RunResult{std::nullopt, os_error_text(reader->error())};
  }
  if (output_reader.too_large() || error_reader.too_large()) {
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
