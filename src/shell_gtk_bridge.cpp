// The command bridge's page end: the page script's messages, the foreign-caller check, the
// shell's own page functions and the answers carried back to the calling document.

#include <atomic>
#include <cstdio>
#include <utility>

#include <boost/json/serialize.hpp>

#include "json.h"
#include "process.h"
#include "shell_gtk.h"
#include "worker_pool.h"

namespace kilnbox {

namespace {

// An answer on its way from any thread to the UI thread.
struct AnswerInFlight {
  std::weak_ptr<ShellWindow> shell;
  std::uint64_t call = 0;
  std::string answer;
};

// Runs once on the main loop, since it returns G_SOURCE_REMOVE; it takes ownership of the heap
// AnswerInFlight made by send_answer and frees it on return, whether or not the window still
// exists.
gboolean deliver_in_flight(gpointer data) {
  std::unique_ptr<AnswerInFlight> flight(static_cast<AnswerInFlight*>(data));
  // The window is gone: nobody is left to tell.
  if (auto shell = flight->shell.lock()) deliver_answer(*shell, flight->call, flight->answer);
  return G_SOURCE_REMOVE;
}

// The UI thread is taken to be whichever thread owns the default main context, the one the idle
// source below is queued on.
bool on_ui_thread() {
  return g_main_context_is_owner(g_main_context_default()) != FALSE;
}

// Delivers at once on the UI thread; from any other thread it queues the answer on the default
// context, so deliver_answer and the window's pending map are only touched from the thread that
// owns the main loop.
void send_answer(std::weak_ptr<ShellWindow> shell, std::uint64_t call, std::string answer) {
  if (on_ui_thread()) {
    if (auto window = shell.lock()) deliver_answer(*window, call, answer);
    return;
  }
  auto* flight = new AnswerInFlight{std::move(shell), call, std::move(answer)};
  g_idle_add_full(G_PRIORITY_DEFAULT, deliver_in_flight, flight, nullptr);
}

// The route of one page call: the window and the call's number. Answers once; a route released
// unanswered (its task ended abnormally) still settles the call so that the page is not left
// waiting.
class PageRoute final : public ReplyRoute {
 public:
  PageRoute(std::weak_ptr<ShellWindow> shell, std::uint64_t call)
      : shell_(std::move(shell)), call_(call) {}
  // Runs when the last shared copy of the route is released; if reply never ran, the page still
  // gets a failure envelope instead of a promise that never settles.
  ~PageRoute() override {
    if (!answered_.exchange(true)) {
      send_answer(shell_, call_, answer_envelope(false, "the call ended without an answer"));
    }
  }
  // exchange lets exactly one of reply and the destructor answer, even when they run on different
  // threads; every later reply is ignored.
  void reply(bool success, boost::json::value value) override {
    if (answered_.exchange(true)) return;
    send_answer(shell_, call_, answer_envelope(success, std::move(value)));
  }

 private:
  std::weak_ptr<ShellWindow> shell_;
  std::uint64_t call_;
  // Atomic because reply may run on a worker thread while the last reference is dropped on
  // another.
  std::atomic<bool> answered_{false};
};

// Answers on the message's own reply object at once, without a pending call or a document check;
// used for refusals and for calls whose outcome the page is never told.
void answer_now(ShellWindow& shell, WebKitScriptMessageReply* reply, bool success,
                boost::json::value value) {
  std::string answer = answer_envelope(success, std::move(value));
  JSCValue* result = jsc_value_new_string(shell.values, answer.c_str());
  webkit_script_message_reply_return_value(reply, result);
  // Drops this function's own reference once the value has been handed to the reply.
  g_object_unref(result);
}

// The text is serialized as a JSON string literal, so quotes, backslashes and line breaks in it
// cannot end the script early; the method is pasted as is, so callers pass a console method name
// such as "warn" or "error". No callback is given, so nothing reports whether the script ran.
void write_console(ShellWindow& shell, std::string_view method, std::string_view text) {
  std::string script = "console." + std::string(method) + "(" +
                       boost::json::serialize(boost::json::value(boost::json::string(text))) + ");";
  webkit_web_view_evaluate_javascript(shell.view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

// Names the first configured window by its label, so it expects the settings to hold at least one
// window.
std::string refusal_text(const ShellWindow& shell, std::string_view address) {
  return "window \"" + shell.context.settings.windows.front().label + "\" refused a call from " +
         std::string(address) + ": only documents of the page origin may call the shell";
}

// The message as the page script sends it, once it has shown the token.
struct PageMessage {
  std::string kind;
  boost::json::object body;
};

// Reads a message; nothing when it does not carry this process's token.
std::optional<PageMessage> read_message(const ShellWindow& shell, JSCValue* value) {
  // The page script sends its message as JSON text; any other value is treated like a message
  // without the token.
  if (!jsc_value_is_string(value)) return std::nullopt;
  gchar* text = jsc_value_to_string(value);
  // A null conversion is parsed as an empty text.
  auto parsed = parse_json(text != nullptr ? text : "");
  g_free(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  auto& object = parsed->as_object();
  const auto* token = object.if_contains("token");
  // The token is injected only into the top frame of the page origin, so a message without it is
  // taken to come from another caller, such as a frame inside the page.
  if (token == nullptr || !token->is_string() || token->as_string() != shell.token) {
    return std::nullopt;
  }
  const auto* kind = object.if_contains("kind");
  // A message with the right token but no text kind gives an empty kind, which on_message reports
  // to the console as an unreadable kind.
  if (kind == nullptr || !kind->is_string()) return PageMessage{};
  // The body is the whole message object, token and kind included.
  return PageMessage{std::string(kind->as_string()), std::move(object)};
}

void start_command(const std::shared_ptr<ShellWindow>& shell, WebKitScriptMessageReply* reply,
                   const boost::json::object& body) {
  const auto* name = body.if_contains("name");
  const auto* args = body.if_contains("args");
  // The shape is checked before a pending call is registered, so a malformed call takes no call
  // number.
  if (name == nullptr || !name->is_string() || args == nullptr || !args->is_object()) {
    write_console(*shell, "error",
                  "the shell could not read a command call: it needs a name "
                  "(text) and an argument object");
    return;
  }
  // The call is registered before the handler runs, so that the route's answer, from whatever
  // thread, finds the reply waiting under this number.
  std::uint64_t call = add_pending_call(*shell, reply);
  shell->handler(CommandMessage{std::string(name->as_string()), args->as_object(),
                                std::make_shared<PageRoute>(shell, call)});
}

void start_app_version(const std::shared_ptr<ShellWindow>& shell, WebKitScriptMessageReply* reply) {
  // Takes the same pending-call route as a command: the answer is given from a spawned task and so
  // reaches the page through the idle queue.
  auto route = std::make_shared<PageRoute>(shell, add_pending_call(*shell, reply));
  std::string version = semantic_version_text(shell->context.package.version);
  spawn_task([route, version] { route->reply(true, boost::json::string(version)); });
}

void start_open_address(const std::shared_ptr<ShellWindow>& shell, WebKitScriptMessageReply* reply,
                        const boost::json::object& body) {
  // The page is never told the outcome.
  answer_now(*shell, reply, true, nullptr);
  const auto* address = body.if_contains("address");
  if (address == nullptr || !address->is_string()) return;
  // The scope is copied so that the task never reads the window's context off the UI thread.
  LinkScope scope = shell->context.link_scope;
  spawn_task([scope = std::move(scope), text = std::string(address->as_string())] {
    // An address the scope does not allow is dropped without a word.
    if (scope.allows(text)) open_address(text);
  });
}

// Checks in order: the committed document's address, then the token, then the kind. Every path
// returns TRUE, marking the message as handled here.
gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
  // data is the heap weak_ptr made by install_bridge; locking fails once the window is destroyed.
  auto shell = static_cast<std::weak_ptr<ShellWindow>*>(data)->lock();
  if (!shell) return TRUE;
  if (!is_page_address(shell->document_uri)) {
    answer_now(*shell, reply, false,
               boost::json::string(refusal_text(*shell, shell->document_uri)));
    return TRUE;
  }
  auto message = read_message(*shell, value);
  if (!message) {
    // The view shows the page, so the caller is a frame of another origin inside it.
    answer_now(*shell, reply, false,
               boost::json::string(refusal_text(*shell, "a frame inside " + shell->document_uri)));
    return TRUE;
  }
  if (message->kind == "command") {
    start_command(shell, reply, message->body);
  } else if (message->kind == "app_version") {
    start_app_version(shell, reply);
  } else if (message->kind == "open_dialog") {
    const auto* options = message->body.if_contains("options");
    // Registered before the dialog opens; the dialog's response handler answers it. Missing or
    // non-object options become an empty object, so every option takes its default.
    std::uint64_t call = add_pending_call(*shell, reply);
    show_open_dialog(
        shell, call,
        options != nullptr && options->is_object() ? options->as_object() : boost::json::object{});
  } else if (message->kind == "open_address") {
    start_open_address(shell, reply, message->body);
  } else {
    write_console(*shell, "error",
                  "the shell could not read a message of kind \"" + message->kind + "\"");
  }
  return TRUE;
}

// At commit the shown document changes: the counter moves on, so answers to calls made by the
// earlier document no longer match in deliver_answer and are dropped with a warning.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto shell = static_cast<std::weak_ptr<ShellWindow>*>(data)->lock();
  if (!shell) return;
  const gchar* uri = webkit_web_view_get_uri(view);
  shell->document_uri = uri != nullptr ? uri : "";
  ++shell->document;
}

// Destroy notify for the signal data: frees the heap weak_ptr when its handler is disconnected.
void release_weak(gpointer data, GClosure*) {
  delete static_cast<std::weak_ptr<ShellWindow>*>(data);
}

}  // namespace

// For example (true, "1.2.0") gives {"ok":true,"value":"1.2.0"}, the text the page script
// receives.
std::string answer_envelope(bool success, boost::json::value value) {
  boost::json::object envelope;
  envelope["ok"] = success;
  envelope["value"] = std::move(value);
  return boost::json::serialize(envelope);
}

std::uint64_t add_pending_call(ShellWindow& shell, WebKitScriptMessageReply* reply) {
  std::uint64_t call = shell.next_call++;
  // The extra reply reference keeps it usable after the signal emission returns, until
  // deliver_answer releases it; the document counter records which document made the call.
  shell.pending.emplace(call, PendingCall{webkit_script_message_reply_ref(reply), shell.document});
  return call;
}

void deliver_answer(ShellWindow& shell, std::uint64_t call, const std::string& answer) {
  auto found = shell.pending.find(call);
  if (found == shell.pending.end()) return;
  // Copied before the erase, which invalidates the iterator.
  PendingCall pending = found->second;
  shell.pending.erase(found);
  if (pending.document == shell.document) {
    JSCValue* result = jsc_value_new_string(shell.values, answer.c_str());
    webkit_script_message_reply_return_value(pending.reply, result);
    g_object_unref(result);
  } else {
    write_console(shell, "warn",
                  "an answer for a call of a document that is no longer shown "
                  "was dropped");
  }
  // The reply reference is released on both paths, answered or dropped.
  webkit_script_message_reply_unref(pending.reply);
}

// A bare prefix match would also accept an address whose host merely starts with the origin's
// text; requiring the end or a '/' next means, for an origin O, that "O" and "O/index.html" pass
// but "O.other/" fails.
bool is_page_address(std::string_view uri) {
  if (!uri.starts_with(kPageOrigin)) return false;
  std::string_view rest = uri.substr(kPageOrigin.size());
  return rest.empty() || rest.front() == '/';
}

void install_bridge(std::shared_ptr<ShellWindow> shell, WebKitUserContentManager* content) {
  // The shell's script text is called with the token as a JSON string literal, so the token
  // reaches the page script without being spliced into code unquoted.
  std::string source =
      std::string(shell_api_script()) + "(" +
      boost::json::serialize(boost::json::value(boost::json::string(shell->token))) + ");";
  // Injection is limited to the page origin and, below, to the top frame, so no other origin and
  // no frame ever sees the token.
  std::string pattern = std::string(kPageOrigin) + "/*";
  const gchar* allowed[] = {pattern.c_str(), nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  webkit_user_content_manager_register_script_message_handler_with_reply(content, kMessageChannel,
                                                                         nullptr);
  std::string signal = std::string("script-message-with-reply-received::") + kMessageChannel;
  // Each connection gets its own heap weak_ptr, freed by release_weak; weak so that the signal
  // handlers do not keep the window alive.
  g_signal_connect_data(content, signal.c_str(), G_CALLBACK(on_message),
                        new std::weak_ptr<ShellWindow>(shell), release_weak, GConnectFlags{});
  g_signal_connect_data(shell->view, "load-changed", G_CALLBACK(on_load_changed),
                        new std::weak_ptr<ShellWindow>(shell), release_weak, GConnectFlags{});
}

}  // namespace kilnbox
