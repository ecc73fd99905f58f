// The program search, seen from a probe program copied into a folder of its own.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "process.h"
#include "program_search-win32.h"
#include "text-win32.h"

namespace kilnbox::win32 {
namespace {

namespace fs = std::filesystem;

fs::path own_folder() {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return fs::path(path).parent_path();
}

fs::path system_folder(UINT (*get)(LPWSTR, UINT)) {
  wchar_t path[MAX_PATH];
  get(path, MAX_PATH);
  return fs::path(path);
}

// Sets an environment variable for the test's span and restores it after.
class ScopedVariable {
 public:
  ScopedVariable(const wchar_t* name, const std::wstring& value) : name_(name) {
    wchar_t old[32767];
    const DWORD length = GetEnvironmentVariableW(name, old, 32767);
    if (length > 0) old_ = std::wstring(old, length);
    SetEnvironmentVariableW(name, value.c_str());
  }
  ~ScopedVariable() { SetEnvironmentVariableW(name_, old_ ? old_->c_str() : nullptr); }

 private:
  const wchar_t* name_;
  std::optional<std::wstring> old_;
};

// A scratch folder under the temporary folder, removed at the end.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& tag)
      : path_(fs::temp_directory_path() /
              ("kilnbox-" + tag + "-" + std::to_string(GetCurrentProcessId()))) {
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Starts `program` by its full path in `directory` and waits for it.
void start_and_wait(const fs::path& program, const std::wstring& arguments,
                    const fs::path& directory) {
  std::wstring line = L"\"" + program.wstring() + L"\" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                             directory.c_str(), &startup, &process));
  WaitForSingleObject(process.hProcess, INFINITE);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ProgramSearch, FoldersAreOwnThenSystemThenWindowsThenPathsFullyQualifiedEntries) {
  // PATH is cut at each ";" outside quotes. Empty and relative entries (the current directory,
  // a folder found from it, the current folder of drive C:, the root of the current drive) are
  // left out, and so are UNC entries without a server and a share, and device prefixes alone.
  struct Entry {
    std::wstring text;      // as PATH holds it
    std::wstring searched;  // the folder searched, or empty when the entry is left out
  } entries[] = {
      {L"C:\\first", L"C:\\first"},
      {L"", L""},
      {L".", L""},
      {L"..\\x", L""},
      {L"x\\y", L""},
      {L"C:x", L""},
      {L"\\rooted", L""},
      {L"\"C:\\with blank\"", L"C:\\with blank"},
      {L"\"C:\\a;b\"", L"C:\\a;b"},
      {L"C:\\half\"quoted\"", L"C:\\halfquoted"},
      {L"\\\\server\\share", L"\\\\server\\share"},
      {L"\\\\server\\share\\", L"\\\\server\\share\\"},
      {L"//server/share", L"//server/share"},
      {L"\\\\", L""},
      {L"\\\\server", L""},
      {L"\\\\server\\", L""},
      {L"\\\\\\share", L""},
      {L"\\\\?\\C:\\x", L"\\\\?\\C:\\x"},
      {L"\\\\.\\pipe", L"\\\\.\\pipe"},
      {L"\\\\?\\", L""},
      {L"C:\\trailing\\", L"C:\\trailing\\"},
      {L"d:/last", L"d:/last"},
      {L"", L""},
  };
  std::wstring value;
  std::vector<std::wstring> expected = {own_folder().wstring(),
                                        system_folder(GetSystemDirectoryW).wstring(),
                                        system_folder(GetWindowsDirectoryW).wstring()};
  for (const Entry& entry : entries) {
    value += (value.empty() ? L"" : L";") + entry.text;
    if (!entry.searched.empty()) expected.push_back(entry.searched);
  }
  const ScopedVariable path(L"PATH", value);
  EXPECT_EQ(program_search_folders(), expected);
}

TEST(ProgramSearch, FirstFolderHoldingTheProgramWinsAndTheCurrentDirectoryNever) {
  const ScratchFolder scratch("search");
  const fs::path app = scratch.path() / "app", on_path = scratch.path() / "on-path",
                 current = scratch.path() / "current";
  for (const fs::path& folder : {app, on_path, current}) fs::create_directories(folder);
  fs::copy_file(own_folder() / "search_probe.exe", app / "search_probe.exe");

  const std::string name = "kilnbox_search_" + std::to_string(GetCurrentProcessId());
  const fs::path file = name + ".exe";
  // In search order; each copy of the child tool reports its own path.
  const std::vector<fs::path> places = {app / file, system_folder(GetSystemDirectoryW) / file,
                                        system_folder(GetWindowsDirectoryW) / file, on_path / file};
  for (const fs::path& place : places) fs::copy_file(own_folder() / "child_tool.exe", place);
  fs::copy_file(own_folder() / "child_tool.exe", current / file);

  // The relative entries would all find the copy in the current directory.
  const ScopedVariable path(L"PATH", L".;..\\current;.\\;" + on_path.wstring());
  const fs::path result = scratch.path() / "result.txt";
  const std::wstring arguments = widen(name) + L" \"" + result.wstring() + L"\" where";
  for (const fs::path& place : places) {
    start_and_wait(app / "search_probe.exe", arguments, current);
    EXPECT_EQ(fs::path(read_file(result)), place);
    fs::remove(place);
  }
  start_and_wait(app / "search_probe.exe", arguments, current);
  EXPECT_EQ(read_file(result), "failure: program not found");
}

TEST(ProgramSearch, AFolderOfTheProgramsNameIsSkipped) {
  const ScratchFolder scratch("folder");
  const ScopedVariable path(
      L"PATH", (scratch.path() / "a").wstring() + L";" + (scratch.path() / "b").wstring());
  fs::create_directories(scratch.path() / "a" / "kilnbox_tool.exe");
  EXPECT_EQ(find_program(L"kilnbox_tool"), std::nullopt);
  fs::create_directories(scratch.path() / "b");
  fs::copy_file(own_folder() / "child_tool.exe", scratch.path() / "b" / "kilnbox_tool.exe");
  EXPECT_EQ(find_program(L"kilnbox_tool"), (scratch.path() / "b" / "kilnbox_tool.exe").wstring());
}

TEST(ProgramSearch, AFileThatIsNoProgramGivesTheSystemsError) {
  const ScratchFolder scratch("broken");
  std::ofstream(scratch.path() / "kilnbox_broken.exe") << "not a program";
  const ScopedVariable path(L"PATH", scratch.path().wstring());
  const kilnbox::RunResult result = kilnbox::run_program("kilnbox_broken", {});
  ASSERT_FALSE(result.ok());
  // The text is the system's own for the code it reports, whatever its wording.
  const std::size_t open = result.failure.rfind(" (os error ");
  ASSERT_NE(open, std::string::npos) << result.failure;
  const unsigned long code = std::stoul(result.failure.substr(open + 11));
  EXPECT_NE(code, 0u);
  EXPECT_EQ(result.failure, os_error_text(code));
}

}  // namespace
}  // namespace kilnbox::win32
