#pragma once
// The native end of the command bridge: routes a page's command call by name and answers it
// exactly once, answering get_current_dir at once and running the other commands as tasks.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <boost/json/object.hpp>

#include "builder.h"

namespace kilnbox {

// Where a call's answer goes: implemented by the shell (the calling document and its two
// callbacks). `reply` may be called from any thread; the shell carries it out on the UI thread
// and drops it silently when the window or the document is gone. The reply is handed over by
// value, so that a large text (a packaging run's log) travels on without a copy.
class ReplyRoute {
 public:
  virtual ~ReplyRoute() = default;
  virtual void reply(CommandReply reply) = 0;
};

// One page call: the command name, its arguments keyed by name, and where the answer goes.
struct CommandMessage {
  std::string name;
  boost::json::object arguments;
  std::shared_ptr<ReplyRoute> route;
};

// The rejection of a command name outside the table: "command <name> not found".
CommandReply command_not_found(std::string_view name);

// Called by the shell on the UI thread, once per call, in order of arrival.
void dispatch_command(CommandMessage message);

void get_python_version_task(std::shared_ptr<ReplyRoute> route);
void get_pyinstaller_version_task(std::shared_ptr<ReplyRoute> route);
void build_task(CommandMessage message);

// Runs a task's routine at the task boundary: an internal fault (an exception) becomes a
// rejection naming an internal error of `command`, so the call is still answered.
CommandReply settle_command(std::string_view command, const std::function<CommandReply()>& routine);

// Reads the argument `key` of `command` into a Builder, or gives the complete rejection text.
BuilderReading builder_from_argument(std::string_view command, std::string_view key,
                                     const CommandMessage& message);

}  // namespace kilnbox
