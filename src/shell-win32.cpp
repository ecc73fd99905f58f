// The Windows shell. The web view there is WebView2, which this build does not carry: the
// shell reports at start that no web engine is available, and the program ends.

#include "shell.h"

namespace kilnbox {

std::optional<std::string> run_shell(ShellBuilder builder, AppContext context) {
  static_cast<void>(builder);
  static_cast<void>(context);
  return "no web engine is available: this build has no WebView2 runtime to show the window";
}

}  // namespace kilnbox
