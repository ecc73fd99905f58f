// The get_current_dir command where the current folder's name is no text or the folder is
// gone: POSIX matters (folder names are bytes there, and a current folder can be removed); the
// Windows runner's own tests cover its current directory.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "dispatch.h"
#include "process.h"

namespace kilnbox {
namespace {

using test::call_answered_at_once;
using test::expect_reply;

class CurrentDirectoryCommand : public test::DispatchTest {};

// Runs `body` in a fresh folder made current for it, then returns to where the test was.
template <typename Body>
void in_folder(const std::filesystem::path& base, const std::string& leaf, Body body) {
  const auto folder = base / leaf;
  std::filesystem::create_directory(folder);
  {
    const test::ScopedCurrentDirectory inside(folder);
    body(folder);
  }
  std::error_code ignored;
  std::filesystem::remove(folder, ignored);
}

TEST_F(CurrentDirectoryCommand, AnswersEmptyForAFolderNameThatIsNotText) {
  in_folder(tools.folder(), std::string("bad\xff") + "name", [](const std::filesystem::path&) {
    expect_reply(call_answered_at_once("get_current_dir"), true, "");
  });
}

TEST_F(CurrentDirectoryCommand, AnswersEmptyForAFolderThatNoLongerExists) {
  in_folder(tools.folder(), "gone", [](const std::filesystem::path& folder) {
    std::filesystem::remove(folder);
    const std::optional<std::string> directory = current_directory();
    if (directory) GTEST_SKIP() << "the system still names a removed folder: " << *directory;
    expect_reply(call_answered_at_once("get_current_dir"), true, "");
  });
}

}  // namespace
}  // namespace kilnbox
