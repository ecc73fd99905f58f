// The test support's platform part on POSIX systems.

#include <cstdlib>

#include "fakes.h"

namespace kilnbox::test {

std::string executable_name(std::string_view tool) {
  // On POSIX an executable has no file extension, so the tool's name is used as it is.
  return std::string(tool);
}

// POSIX separates PATH entries with a colon.
char path_list_separator() {
  return ':';
}

std::optional<std::string> environment_variable(const char* name) {
  const char* value = std::getenv(name);
  // An unset variable gives `nullopt`, which is kept apart from a variable set to the empty
  // string.
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void set_environment_variable(const char* name, const std::optional<std::string>& value) {
  // A value replaces any existing one, since `setenv`'s overwrite flag is 1; `nullopt` removes the
  // variable.
  if (value) {
    setenv(name, value->c_str(), 1);
  } else {
    unsetenv(name);
  }
}

}  // namespace kilnbox::test
