// The rest of the Win32 seam: current directory, local data folder, "open".
#include <windows.h>
// After windows.h, which they need.
#include <shlobj.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "fakes.h"
#include "process.h"
#include "text-win32.h"

namespace kilnbox {
namespace {

namespace fs = std::filesystem;

TEST(Win32Platform, CurrentDirectoryIsTheSystemsOwnAsUtf8) {
  // The process id keeps concurrent runs apart, and the CJK characters and blank make the UTF-8
  // conversion matter.
  const fs::path folder =
      fs::temp_directory_path() / (L"kilnbox 目录 " + std::to_wstring(GetCurrentProcessId()));
  fs::create_directories(folder);
  {
    const test::ScopedCurrentDirectory inside(folder);
    wchar_t expected[MAX_PATH];
    const DWORD length = GetCurrentDirectoryW(MAX_PATH, expected);
    // When the path fits, GetCurrentDirectoryW returns its length without the terminator, so the
    // wstring holds exactly the path.
    EXPECT_EQ(current_directory(), win32::narrow(std::wstring(expected, length)));
    EXPECT_NE(current_directory()->find("kilnbox 目录 "), std::string::npos);
  }
  fs::remove(folder);
}

TEST(Win32Platform, CurrentDirectoryThatIsNoTextIsNothing) {
  // 0xD800 is a high surrogate with no low one after it, so the name has no UTF-8 form.
  const std::wstring name = L"kilnbox-" + std::wstring(1, wchar_t(0xD800));
  const fs::path folder = fs::temp_directory_path() / name;
  if (!CreateDirectoryW(folder.c_str(), nullptr) || !SetCurrentDirectoryW(folder.c_str())) {
    GTEST_SKIP() << "this file system takes no name with a lone surrogate";
  }
  const std::optional<std::string> directory = current_directory();
  // The folder is left before it is removed, because a process's current directory cannot be
  // removed.
  SetCurrentDirectoryW(fs::temp_directory_path().c_str());
  RemoveDirectoryW(folder.c_str());
  EXPECT_EQ(directory, std::nullopt);
}

TEST(Win32Platform, LocalDataDirectoryIsTheKnownFolder) {
  wchar_t* known = nullptr;
  ASSERT_EQ(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &known), S_OK);
  const std::optional<std::string> expected = win32::narrow(known);
  // SHGetKnownFolderPath allocates the string with the COM allocator, so it is freed with
  // CoTaskMemFree once narrowed.
  CoTaskMemFree(known);
  EXPECT_EQ(local_data_directory(), expected);
  EXPECT_TRUE(fs::is_directory(win32::widen(*local_data_directory())));
}

TEST(Win32Platform, OpeningWhatDoesNotExistFails) {
  EXPECT_FALSE(open_address("C:\\kilnbox-no-such-folder\\no-such-file.kilnbox-none"));
}

}  // namespace
}  // namespace kilnbox
