#pragma once
// The Win32 search for a program given by its bare name. Windows only.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kilnbox::win32 {

// The folders searched, in order: the program's own folder, the system folder, the Windows
// folder, then the folders of PATH that are fully qualified. The current directory is never
// among them, nor a relative PATH entry found from it.
std::vector<std::wstring> program_search_folders();

// The full path of `name` with ".exe" appended in the first searched folder that holds such a
// file; nothing when none does.
std::optional<std::wstring> find_program(std::wstring_view name);

}  // namespace kilnbox::win32
