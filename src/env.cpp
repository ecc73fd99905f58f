#include "env.h"

#include <vector>

#include "process.h"
#include "text.h"

namespace kilnbox {
namespace {

constexpr std::string_view kNoEnvironment = "未检测到环境";
constexpr std::string_view kUnsupported = " 版本不支持";

// The word "Python" and one blank, written by the interpreter ahead of its version number.
constexpr std::size_t kPythonPrefixBytes = 7;

// One piece of a version: at most one "+", then one or more ASCII digits, at most 255.
// Anything else reads 0.
std::uint8_t parse_piece(std::string_view piece) {
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  if (piece.empty()) return 0;
  unsigned value = 0;
  for (const char c : piece) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 255) return 0;
  }
  return static_cast<std::uint8_t>(value);
}

// The tool's standard output, decoded and trimmed; nothing when the tool could not be run.
std::optional<std::string> tool_output(std::string_view program, std::string_view argument) {
  const RunResult run = run_program(program, {std::string(argument)});
  if (!run.ok()) return std::nullopt;
  const std::string decoded = decode_utf8_lossy(run.output->standard_output);
  return std::string(trim(decoded));
}

// What the interpreter wrote after "Python ": empty when there are seven bytes or fewer, or
// when the eighth byte lies inside a character.
std::string_view after_python_prefix(std::string_view output) {
  if (output.size() <= kPythonPrefixBytes) return {};
  if (is_continuation_byte(output[kPythonPrefixBytes])) return {};
  return output.substr(kPythonPrefixBytes);
}

bool at_least(Version version, unsigned major, unsigned minor) {
  return version.major > major || (version.major == major && version.minor >= minor);
}

CommandReply judge(Version version, unsigned major, unsigned minor) {
  if (at_least(version, major, minor)) return CommandReply::resolved(version_text(version));
  return CommandReply::rejected(version_text(version) + std::string(kUnsupported));
}

}  // namespace

Version parse_version(std::string_view text) {
  const std::vector<std::string_view> pieces = split(text, ".");
  if (pieces.size() != 3) return {};
  return {parse_piece(pieces[0]), parse_piece(pieces[1]), parse_piece(pieces[2])};
}

std::string version_text(Version version) {
  return std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
         std::to_string(version.patch);
}

CommandReply get_python_version() {
  const std::optional<std::string> output = tool_output("python", "-V");
  if (!output) return CommandReply::rejected(std::string(kNoEnvironment));
  return judge(parse_version(after_python_prefix(*output)), 3, 8);
}

CommandReply get_pyinstaller_version() {
  const std::optional<std::string> output = tool_output("pyinstaller", "-v");
  if (!output) return CommandReply::rejected(std::string(kNoEnvironment));
  return judge(parse_version(*output), 6, 5);
}

}  // namespace kilnbox
