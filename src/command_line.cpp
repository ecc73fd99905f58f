#include "command_line.h"

#include <cstddef>

namespace kilnbox {

void append_quoted_argument(std::string& line, std::string_view argument) {
  const bool quoted = argument.empty() || argument.find_first_of(" \t") != std::string_view::npos;
  if (quoted) line += '"';
  // Backslashes count only when a double quote follows them: then each is doubled, and the
  // quote itself gets one more backslash before it.
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
    } else {
      if (c == '"') line.append(backslashes + 1, '\\');
      backslashes = 0;
    }
    line += c;
  }
  if (quoted) {
    line.append(backslashes, '\\');
    line += '"';
  }
}

std::string windows_command_line(std::string_view program,
                                 const std::vector<std::string>& arguments) {
  std::string line = "\"";
  line += program;
  line += '"';
  for (const std::string& argument : arguments) {
    line += ' ';
    append_quoted_argument(line, argument);
  }
  return line;
}

}  // namespace kilnbox
