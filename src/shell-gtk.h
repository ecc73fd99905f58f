#pragma once
// The GTK/WebKitGTK shell's own parts, shared by its units (shell*-gtk.cpp) and nobody else.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

#include <webkit2/webkit2.h>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "app_context.h"
#include "shell.h"

namespace kilnbox {

// One page call waiting for its answer, known by its number.
struct PendingCall {
  WebKitScriptMessageReply* reply = nullptr;  // owned: unreferenced once answered
  std::uint64_t document = 0;                 // the document that made the call
};

// The rest of a long answer text that the page script fetches piece by piece.
struct HeldAnswer {
  bool ok = false;  // whether the call resolves
  std::string text;
  std::size_t sent = 0;    // the bytes of `text` that have gone to the page
  std::size_t pieces = 0;  // the pieces that have gone
};

// The main window and everything the page's calls need; lives on the UI thread only.
struct ShellWindow {
  AppContext context;
  CommandHandler handler = nullptr;
  std::string token;  // known only to the shell and its own page script
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::string document_uri;    // the address of the document now shown
  std::uint64_t document = 0;  // counts the documents the view has shown
  std::uint64_t next_call = 1;
  std::unordered_map<std::uint64_t, PendingCall> pending;
  // Long answers of the document now shown, by their number; a new document drops them.
  std::unordered_map<std::uint64_t, HeldAnswer> held;
  std::uint64_t next_held = 1;

  ShellWindow(AppContext app, CommandHandler command_handler)
      : context(std::move(app)), handler(command_handler) {}
  ShellWindow(const ShellWindow&) = delete;
  ShellWindow& operator=(const ShellWindow&) = delete;
};

// The name of the page's message channel.
inline constexpr const char* kMessageChannel = "kilnbox";

// What a page call settles with: resolved (`ok`) or rejected, with a value. A command's reply
// text is moved in whole, so that a large log is not copied on its way; the shell's own answers
// (a chosen path, null for a cancelled dialog, a list of paths) are JSON values.
struct PageAnswer {
  bool ok = false;
  std::variant<std::string, boost::json::value> value;
};

// Answers a pending call on the UI thread. An answer for a call of an earlier document is
// dropped with a warning on the console of the document now shown.
void deliver_answer(ShellWindow& shell, std::uint64_t call, PageAnswer answer);

// Writes `text` on the console of the document now shown, with console.<method>.
void write_console(ShellWindow& shell, std::string_view method, std::string_view text);

// Registers `call` as pending and gives its number.
std::uint64_t add_pending_call(ShellWindow& shell, WebKitScriptMessageReply* reply);

// Connects the page's message channel and installs the page script.
void install_bridge(std::shared_ptr<ShellWindow> shell, WebKitUserContentManager* content);

// Shows the open dialog for a pending call and answers it when the dialog closes.
void show_open_dialog(const std::shared_ptr<ShellWindow>& shell, std::uint64_t call,
                      const boost::json::object& options);

// Answers requests to the page origin from the context's asset table.
void install_page_scheme(WebKitWebContext* web_context, std::shared_ptr<const AssetTable> assets);

// True when `uri` is an address of the page origin.
bool is_page_address(std::string_view uri);

// The page script (shell_api-gtk.js) compiled in.
std::string_view shell_api_script();

}  // namespace kilnbox
