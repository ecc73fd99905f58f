#include "program_search-win32.h"

#include <windows.h>

#include <string_view>

namespace kilnbox::win32 {
namespace {

// Calls a "fill this buffer" function of the system, growing the buffer until it fits.
template <typename Fill>
std::wstring system_text(Fill fill) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = fill(buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size()) {
      buffer.resize(length);
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::wstring own_folder() {
  const std::wstring path = system_text([](wchar_t* data, DWORD size) {
    const DWORD length = GetModuleFileNameW(nullptr, data, size);
    return length == size ? size : length;  // a cut-off name reports the full buffer size
  });
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

bool is_separator(wchar_t c) {
  return c == L'\\' || c == L'/';
}

// True for a path that names its place without the current directory: a drive and a separator
// ("C:\\tools"), a UNC path with a server and a share ("\\\\server\\share"), or a device
// path ("\\\\?\\C:\\tools", "\\\\.\\pipe"). ".", "..\\x", "x\\y", the drive-relative "C:x", the
// rooted "\\x" all depend on the current directory or drive; "\\\\" or "\\\\server" alone
// name no folder.
bool is_fully_qualified(std::wstring_view path) {
  if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) {
    const std::wstring_view rest = path.substr(2);
    if (rest.size() >= 3 && (rest[0] == L'?' || rest[0] == L'.') && is_separator(rest[1])) {
      return true;  // a device path, with something after its prefix
    }
    const std::size_t end_of_server = rest.find_first_of(L"\\/");
    if (end_of_server == 0 || end_of_server == std::wstring_view::npos) return false;
    const std::wstring_view share = rest.substr(end_of_server + 1);
    return !share.empty() && !is_separator(share[0]);
  }
  const bool drive = path.size() >= 3 &&
                     ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z'));
  return drive && path[1] == L':' && is_separator(path[2]);
}

// The entries of PATH as Windows reads them: cut at each ";" outside double quotes, the quotes
// removed, so that a quoted folder may hold a ";".
std::vector<std::wstring> path_entries(std::wstring_view path) {
  std::vector<std::wstring> entries(1);
  bool quoted = false;
  for (const wchar_t c : path) {
    if (c == L'"') {
      quoted = !quoted;
    } else if (c == L';' && !quoted) {
      entries.emplace_back();
    } else {
      entries.back().push_back(c);
    }
  }
  return entries;
}

// The folders of PATH. Empty and relative entries are left out: they stand for the current
// directory or a place found from it, which the search never uses.
std::vector<std::wstring> path_folders() {
  const std::wstring path = system_text(
      [](wchar_t* data, DWORD size) { return GetEnvironmentVariableW(L"PATH", data, size); });
  std::vector<std::wstring> folders;
  for (std::wstring& folder : path_entries(path)) {
    if (is_fully_qualified(folder)) folders.push_back(std::move(folder));
  }
  return folders;
}

bool is_file(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace

std::vector<std::wstring> program_search_folders() {
  std::vector<std::wstring> folders;
  for (std::wstring folder :
       {own_folder(), system_text(GetSystemDirectoryW), system_text(GetWindowsDirectoryW)}) {
    if (!folder.empty()) folders.push_back(std::move(folder));
  }
  for (std::wstring& folder : path_folders()) folders.push_back(std::move(folder));
  return folders;
}

std::optional<std::wstring> find_program(std::wstring_view name) {
  const std::wstring file = std::wstring(name) + L".exe";
  for (const std::wstring& folder : program_search_folders()) {
    const bool separated = is_separator(folder.back());
    std::wstring candidate = separated ? folder + file : folder + L'\\' + file;
    if (is_file(candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace kilnbox::win32
