#include "dispatcher.h"

#include <initializer_list>
#include <optional>
#include <utility>

#include "env.h"
#include "process.h"
#include "worker_pool.h"

namespace kilnbox {
namespace {

constexpr std::string_view kBuild = "build";
constexpr std::string_view kCurrentDir = "get_current_dir";
constexpr std::string_view kPythonVersion = "get_python_version";
constexpr std::string_view kPyinstallerVersion = "get_pyinstaller_version";

std::string joined(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (std::string_view part : parts) text += part;
  return text;
}

CommandReply internal_error_reply(std::string_view command) {
  return CommandReply::rejected(joined({"command ", command, " failed with an internal error"}));
}

void answer_current_dir(ReplyRoute& route) {
  route.reply(CommandReply::resolved(current_directory().value_or(std::string())));
}

// Hands a task to the pool. Should the pool not take it (no worker could be started), the
// call is answered here instead, as an internal error.
void start_task(const std::shared_ptr<ReplyRoute>& route, std::string_view command,
                std::function<void()> task) {
  try {
    spawn_task(std::move(task));
  } catch (...) {
    route->reply(internal_error_reply(command));
  }
}

// The probes own only the reply route; the name and the arguments go when the dispatcher
// returns.
void start_probe(const CommandMessage& message, void (*task)(std::shared_ptr<ReplyRoute>)) {
  start_task(message.route, message.name, [route = message.route, task]() { task(route); });
}

void start_build(CommandMessage message) {
  const std::shared_ptr<ReplyRoute> route = message.route;
  start_task(route, kBuild,
             [message = std::move(message)]() mutable { build_task(std::move(message)); });
}

// Owns the message until `build` has returned; it is released before the reply goes out.
CommandReply build_reply(CommandMessage message) {
  BuilderReading reading = builder_from_argument(kBuild, "cfg", message);
  if (!reading.builder) return CommandReply::rejected(std::move(reading.reason));
  return build(std::move(*reading.builder));
}

}  // namespace

CommandReply command_not_found(std::string_view name) {
  return CommandReply::rejected(joined({"command ", name, " not found"}));
}

// Names are compared whole, byte for byte: no trimming, no change of case.
void dispatch_command(CommandMessage message) {
  const std::string_view name = message.name;
  if (name == kBuild) return start_build(std::move(message));
  if (name == kCurrentDir) return answer_current_dir(*message.route);
  if (name == kPythonVersion) return start_probe(message, get_python_version_task);
  if (name == kPyinstallerVersion) return start_probe(message, get_pyinstaller_version_task);
  message.route->reply(command_not_found(name));
}

void get_python_version_task(std::shared_ptr<ReplyRoute> route) {
  route->reply(settle_command(kPythonVersion, get_python_version));
}

void get_pyinstaller_version_task(std::shared_ptr<ReplyRoute> route) {
  route->reply(settle_command(kPyinstallerVersion, get_pyinstaller_version));
}

void build_task(CommandMessage message) {
  const std::shared_ptr<ReplyRoute> route = std::move(message.route);
  CommandReply reply =
      settle_command(kBuild, [&message] { return build_reply(std::move(message)); });
  route->reply(std::move(reply));
}

CommandReply settle_command(std::string_view command,
                            const std::function<CommandReply()>& routine) {
  try {
    return routine();
  } catch (...) {
    return internal_error_reply(command);
  }
}

BuilderReading builder_from_argument(std::string_view command, std::string_view key,
                                     const CommandMessage& message) {
  const boost::json::value* value = message.arguments.if_contains(key);
  BuilderReading reading =
      value != nullptr
          ? read_builder(*value)
          : BuilderReading{std::nullopt,
                           joined({"command ", command, " missing required key ", key})};
  if (!reading.builder) {
    reading.reason = joined({"invalid args `", key, "` for command `", command,
                             "`: ", std::string_view(reading.reason)});
  }
  return reading;
}

}  // namespace kilnbox
