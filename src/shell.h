#pragma once
// The application shell: the one window with its web view and the event loop. Each platform
// has its own implementation (shell-gtk.cpp and its units, shell-win32.cpp); the build takes
// the platform's one.

#include <optional>
#include <string>

#include "app_context.h"
#include "dispatcher.h"

namespace kilnbox {

// What handles the page's command calls once the shell has taken its own calls out.
using CommandHandler = void (*)(CommandMessage message);

// The shell's set-up before it runs: built with the shell's defaults, then adjusted.
class ShellBuilder {
 public:
  // The default handler rejects every command as not found.
  ShellBuilder()
      : handler_([](CommandMessage message) {
          message.route->reply(command_not_found(message.name));
        }) {}

  // Replaces the default handler, which rejects every command.
  ShellBuilder& command_handler(CommandHandler handler) {
    handler_ = handler;
    return *this;
  }
  CommandHandler command_handler() const { return handler_; }

 private:
  CommandHandler handler_;
};

// Builds the application (event loop, window, web view) and runs the event loop. It does not
// come back while the window is open, and closing the window ends the process with exit code 0;
// it comes back only with the description of why the application could not be built.
std::optional<std::string> run_shell(ShellBuilder builder, AppContext context);

}  // namespace kilnbox
