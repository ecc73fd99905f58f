#pragma once
// The fake tool (fake_tool.cpp) and its platform part (fake_tool-posix.cpp,
// fake_tool-win32.cpp), which starts it and tells it what it inherited.

#include <filesystem>
#include <string>
#include <vector>

namespace fake_tool {

// Behaves as the files beside the program say, with `arguments` (UTF-8, without the program
// name); gives the exit code. The platform's entry calls it.
int run(const std::vector<std::string>& arguments);

// --- The platform's part

// The running executable.
std::filesystem::path own_path();

// The descriptors above 2 open now, one a line; empty where there are none to tell.
std::string open_descriptors();

// The environment as UTF-8, each entry followed by one NUL byte.
std::string environment_block();

}  // namespace fake_tool
