// The program search, seen from a probe program copied into a folder of its own.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakes.h"
#include "process.h"
#include "program_search-win32.h"
#include "text-win32.h"

namespace kilnbox::win32 {
namespace {

namespace fs = std::filesystem;
using test::ScopedVariable;
using test::ScratchFolder;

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
  const ScopedVariable path("PATH", narrow(value).value());
  EXPECT_EQ(program_search_folders(), expected);
}

TEST(ProgramSearch, FirstFolderHoldingTheProgramWinsAndTheCurrentDirectoryNever) {
  const ScratchFolder scratch;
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
  const ScopedVariable path("PATH", narrow(L".;..\\current;.\\;" + on_path.wstring()).value());
  const fs::path result = scratch.path() / "result.txt";
  const std::wstring arguments = widen(name) + L" \"" + result.wstring() + L"\" where";
  for (const fs::path& place : places) {
    start_and_wait(app / "search_probe.exe", arguments, current);
    EXPECT_EQ(fs::path(test::read_file(result).value_or("")), place);
    fs::remove(place);
  }
  start_and_wait(app / "search_probe.exe", arguments, current);
  EXPECT_EQ(test::read_file(result), "failure: program not found");
}

TEST(ProgramSearch, AFolderOfTheProgramsNameIsSkipped) {
  const ScratchFolder scratch;
  const ScopedVariable path(
      "PATH",
      narrow((scratch.path() / "a").wstring() + L";" + (scratch.path() / "b").wstring()).value());
  fs::create_directories(scratch.path() / "a" / "kilnbox_tool.exe");
  EXPECT_EQ(find_program(L"kilnbox_tool"), std::nullopt);
  fs::create_directories(scratch.path() / "b");
  fs::copy_file(own_folder() / "child_tool.exe", scratch.path() / "b" / "kilnbox_tool.exe");
  EXPECT_EQ(find_program(L"kilnbox_tool"), (scratch.path() / "b" / "kilnbox_tool.exe").wstring());
}

TEST(ProgramSearch, AFileThatIsNoProgramGivesTheSystemsError) {
  const ScratchFolder scratch;
  std::ofstream(scratch.path() / "kilnbox_broken.exe") << "not a program";
  const ScopedVariable path("PATH", narrow(scratch.path().wstring()).value());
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
