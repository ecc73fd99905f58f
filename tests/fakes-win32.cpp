// The test support's platform part on Windows: the environment as UTF-16, through the C
// runtime, which keeps the system's copy (what the program search reads) in step.

#include <cstdlib>

#include "fakes.h"
#include "text-win32.h"

namespace kilnbox::test {

std::string executable_name(std::string_view tool) {
  return std::string(tool) + ".exe";
}

char path_list_separator() {
  return ';';
}

std::optional<std::string> environment_variable(const char* name) {
  const wchar_t* value = _wgetenv(win32::widen(name).c_str());
  if (value == nullptr) return std::nullopt;
  return win32::narrow(value);
}

void set_environment_variable(const char* name, const std::optional<std::string>& value) {
  // An empty value removes the variable.
  _wputenv_s(win32::widen(name).c_str(), value ? win32::widen(*value).c_str() : L"");
}

}  // namespace kilnbox::test
