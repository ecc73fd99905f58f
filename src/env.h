#pragma once
// The environment probe: asks python and pyinstaller for their versions.

#include <cstdint>
#include <string>
#include <string_view>

#include "command_reply.h"

namespace kilnbox {

// Major, minor and patch, each 0 to 255; 0.0.0 also stands for an unreadable version.
struct Version {
  std::uint8_t major = 0;
  std::uint8_t minor = 0;
  std::uint8_t patch = 0;
  bool operator==(const Version&) const = default;
};

Version parse_version(std::string_view text);

// "3.12.1": the three numbers in plain decimal joined by full stops.
std::string version_text(Version version);

CommandReply get_python_version();
CommandReply get_pyinstaller_version();

}  // namespace kilnbox
