#pragma once
// The Windows command line of a child: the program name in double quotes, then each argument
// after one blank, encoded by the C runtime convention that CommandLineToArgvW reverses.
// Pure text work, tested on every platform; the Windows runner hands its result to CreateProcessW.

#include <string>
#include <string_view>
#include <vector>

namespace kilnbox {

// Appends one argument to `line` in the C runtime's quoting.
void append_quoted_argument(std::string& line, std::string_view argument);

std::string windows_command_line(std::string_view program, const std::vector<std::string>& arguments);

}  // namespace kilnbox
