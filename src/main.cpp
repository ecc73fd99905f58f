// The program's entry: builds the compiled-in context and runs the shell around the dispatcher.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "app_context.h"
#include "assets.h"
#include "dispatcher.h"
#include "shell.h"

namespace kilnbox {
namespace {

[[noreturn]] void fail_start(const std::string& description) {
  std::fprintf(stderr, "Running the application failed: %s\n", description.c_str());
  std::fflush(stderr);
  std::exit(101);
}

}  // namespace

// The program's main routine; it does not return while the window is open.
void start_app() {
  ShellBuilder builder;
  builder.command_handler(dispatch_command);
  std::string error;
  auto context = build_app_context(page_assets(), default_window_icon_rgba(), &error);
  if (!context) fail_start(error);
  if (auto failure = run_shell(std::move(builder), std::move(*context))) fail_start(*failure);
}

}  // namespace kilnbox

// Command-line arguments play no part.
int main() {
  kilnbox::start_app();
  return 0;
}
