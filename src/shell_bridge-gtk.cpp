// The command bridge's page end: the page script's messages, the foreign-caller check, the
// shell's own page functions and the answers carried back to the calling document.

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <boost/json/serialize.hpp>

#include "json.h"
#include "process.h"
#include "shell-gtk.h"
#include "text.h"
#include "worker_pool.h"

namespace kilnbox {

namespace {

// An answer on its way from any thread to the UI thread.
struct AnswerInFlight {
  std::weak_ptr<ShellWindow> shell;
  std::uint64_t call = 0;
  PageAnswer answer;
};

gboolean deliver_in_flight(gpointer data) {
  std::unique_ptr<AnswerInFlight> flight(static_cast<AnswerInFlight*>(data));
  // The window is gone: nobody is left to tell.
  if (auto shell = flight->shell.lock()) {
    deliver_answer(*shell, flight->call, std::move(flight->answer));
  }
  return G_SOURCE_REMOVE;
}

bool on_ui_thread() {
  return g_main_context_is_owner(g_main_context_default()) != FALSE;
}

void send_answer(std::weak_ptr<ShellWindow> shell, std::uint64_t call, PageAnswer answer) {
  if (on_ui_thread()) {
    if (auto window = shell.lock()) deliver_answer(*window, call, std::move(answer));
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
  ~PageRoute() override {
    if (!answered_.exchange(true)) {
      send_answer(shell_, call_, {false, std::string("the call ended without an answer")});
    }
  }
  void reply(CommandReply reply) override {
    if (answered_.exchange(true)) return;
    send_answer(shell_, call_, {reply.success, std::move(reply.text)});
  }

 private:
  std::weak_ptr<ShellWindow> shell_;
  std::uint64_t call_;
  std::atomic<bool> answered_{false};
};

// The most of an answer's text that one reply carries. The engine copies a reply's text three
// times on its way out (a string of its own, the message, the memory the message is sent in),
// so a long log goes in pieces that the page script fetches one after another, and the UI
// process holds little more than the log itself.
constexpr std::size_t kPieceSize = std::size_t{1} << 20;

// How every reply begins: {"ok": <whether the call resolves>, "value": ...
std::string reply_head(bool ok) {
  return ok ? R"({"ok":true,"value":)" : R"({"ok":false,"value":)";
}

// The reply that carries the next piece of held answer `held`:
// {"ok": <resolved?>, "value": <the piece>, "piece": <its index>}, with "rest": <the answer's
// number> while more follows. Every piece repeats the answer's `ok`; the last lets it go.
std::string piece_reply(ShellWindow& shell,
                        std::unordered_map<std::uint64_t, HeldAnswer>::iterator held) {
  HeldAnswer& answer = held->second;
  const std::size_t begin = answer.sent;
  const std::size_t end = piece_end(answer.text, begin, kPieceSize);
  std::string tail = R"(,"piece":)" + std::to_string(answer.pieces++);
  if (end < answer.text.size()) tail += R"(,"rest":)" + std::to_string(held->first);
  tail += '}';
  std::string reply = reply_head(answer.ok);
  append_json_string(reply, std::string_view(answer.text).substr(begin, end - begin), tail);
  answer.sent = end;
  if (end == answer.text.size()) shell.held.erase(held);
  return reply;
}

// The first reply to a call: {"ok": <resolved?>, "value": <value>}; a text longer than one
// piece is held, and the reply carries its first piece.
std::string first_reply(ShellWindow& shell, PageAnswer answer) {
  std::string reply = reply_head(answer.ok);
  auto* text = std::get_if<std::string>(&answer.value);
  if (text == nullptr) {
    reply += boost::json::serialize(std::get<boost::json::value>(answer.value));
    reply += '}';
  } else if (text->size() <= kPieceSize) {
    append_json_string(reply, *text, "}");
  } else {
    const auto held =
        shell.held.emplace(shell.next_held++, HeldAnswer{answer.ok, std::move(*text)});
    return piece_reply(shell, held.first);
  }
  return reply;
}

// The reply to the page script's fetch of the next piece of held answer `number`; a failure
// with the shell's text when it holds no such answer (a new document has dropped it).
std::string next_reply(ShellWindow& shell, std::uint64_t number) {
  const auto held = shell.held.find(number);
  if (held == shell.held.end()) {
    std::string reply = reply_head(false);
    append_json_string(reply, "the shell holds no answer " + std::to_string(number), "}");
    return reply;
  }
  return piece_reply(shell, held);
}

// Answers a call with a text carried as the message of the reply's error: for the page script
// the JSON text of its answer, for any other caller the plain text of its refusal. That form
// makes no script value on this side: the engine takes a reply value only in its own context
// for script values, which it lets go after ten idle seconds and then makes anew, so a value
// made earlier (even in the context the call came in) may be read by a context it does not
// belong to, which breaks the engine's heap; and long strings in reply values break it even
// within the right context.
void return_text(WebKitScriptMessageReply* reply, const std::string& text) {
  webkit_script_message_reply_return_error_message(reply, text.c_str());
}

std::string refusal_text(const ShellWindow& shell, std::string_view address) {
  return "window \"" + shell.context.settings.windows.front().label + "\" refused a call from " +
         std::string(address) + ": only documents of the page origin may call the shell";
}

// How deep a call's arguments may nest, counted from the argument object itself; the message
// around them adds one level.
constexpr std::size_t kArgumentDepth = 128;

// True when `text` begins with the token, compared in time that does not depend on where the
// first difference is.
bool starts_with_token(std::string_view text, std::string_view token) {
  if (text.size() < token.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < token.size(); ++i) {
    difference |= static_cast<unsigned char>(text[i] ^ token[i]);
  }
  return difference == 0 && !token.empty();
}

// The page script sends the token, then the call as JSON text. Gives the JSON text; nothing when
// the message does not start with this process's token, that is when another script sent it.
std::optional<std::string> text_after_token(const ShellWindow& shell, JSCValue* value) {
  if (!jsc_value_is_string(value)) return std::nullopt;
  GBytes* bytes = jsc_value_to_string_as_bytes(value);
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string_view text(data != nullptr ? data : "", size);
  std::optional<std::string> json;
  if (starts_with_token(text, shell.token)) json = std::string(text.substr(shell.token.size()));
  g_bytes_unref(bytes);
  return json;
}

// A message of the page script, read.
struct PageMessage {
  std::string kind;
  boost::json::object body;
};

// Reads the JSON text of a message of the page script; the reason when it cannot be read as one
// (too deep, a lone surrogate, not an object).
std::optional<PageMessage> read_message(std::string_view text, std::string& reason) {
  auto parsed = parse_json(text, &reason, 1 + kArgumentDepth);
  if (!parsed) return std::nullopt;
  if (!parsed->is_object()) {
    reason = "it is not a JSON object";
    return std::nullopt;
  }
  auto& object = parsed->as_object();
  const auto* kind = object.if_contains("kind");
  if (kind == nullptr || !kind->is_string()) return PageMessage{{}, std::move(object)};
  return PageMessage{std::string(kind->as_string()), std::move(object)};
}

void start_command(const std::shared_ptr<ShellWindow>& shell, WebKitScriptMessageReply* reply,
                   const boost::json::object& body) {
  const auto* name = body.if_contains("name");
  const auto* args = body.if_contains("args");
  if (name == nullptr || !name->is_string() || args == nullptr || !args->is_object()) {
    write_console(*shell, "error",
                  "the shell could not read a command call: it needs a name "
                  "(text) and an argument object");
    return;
  }
  std::uint64_t call = add_pending_call(*shell, reply);
  shell->handler(CommandMessage{std::string(name->as_string()), args->as_object(),
                                std::make_shared<PageRoute>(shell, call)});
}

void start_app_version(const std::shared_ptr<ShellWindow>& shell, WebKitScriptMessageReply* reply) {
  auto route = std::make_shared<PageRoute>(shell, add_pending_call(*shell, reply));
  std::string version = semantic_version_text(shell->context.package.version);
  spawn_task([route, version] { route->reply(CommandReply::resolved(version)); });
}

void start_open_address(const std::shared_ptr<ShellWindow>& shell, WebKitScriptMessageReply* reply,
                        const boost::json::object& body) {
  // The page is never told the outcome.
  return_text(reply, R"({"ok":true,"value":null})");
  const auto* address = body.if_contains("address");
  if (address == nullptr || !address->is_string()) return;
  LinkScope scope = shell->context.link_scope;
  spawn_task([scope = std::move(scope), text = std::string(address->as_string())] {
    if (scope.allows(text)) open_address(text);
  });
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
  auto shell = static_cast<std::weak_ptr<ShellWindow>*>(data)->lock();
  if (!shell) return TRUE;
  // A caller other than the page script is refused with the plain text: its promise is
  // rejected with an error of that message.
  if (!is_page_address(shell->document_uri)) {
    return_text(reply, refusal_text(*shell, shell->document_uri));
    return TRUE;
  }
  const std::optional<std::string> text = text_after_token(*shell, value);
  if (!text) {
    // The view shows the page, so the caller is a frame of another origin inside it.
    return_text(reply, refusal_text(*shell, "a frame inside " + shell->document_uri));
    return TRUE;
  }
  // The page's own script sent something that is no call: it gets no answer, only the reason.
  std::string reason;
  auto message = read_message(*text, reason);
  if (!message) {
    write_console(*shell, "error", "the shell could not read a message of the page: " + reason);
    return TRUE;
  }
  if (message->kind == "command") {
    start_command(shell, reply, message->body);
  } else if (message->kind == "app_version") {
    start_app_version(shell, reply);
  } else if (message->kind == "open_dialog") {
    const auto* options = message->body.if_contains("options");
    std::uint64_t call = add_pending_call(*shell, reply);
    show_open_dialog(
        shell, call,
        options != nullptr && options->is_object() ? options->as_object() : boost::json::object{});
  } else if (message->kind == "open_address") {
    start_open_address(shell, reply, message->body);
  } else if (message->kind == "rest") {
    const auto* number = message->body.if_contains("answer");
    boost::system::error_code unreadable;
    const auto held = number != nullptr ? number->to_number<std::uint64_t>(unreadable) : 0;
    return_text(reply, next_reply(*shell, unreadable ? 0 : held));
  } else {
    write_console(*shell, "error",
                  "the shell could not read a message of kind \"" + message->kind + "\"");
  }
  return TRUE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto shell = static_cast<std::weak_ptr<ShellWindow>*>(data)->lock();
  if (!shell) return;
  const gchar* uri = webkit_web_view_get_uri(view);
  shell->document_uri = uri != nullptr ? uri : "";
  ++shell->document;
  shell->held.clear();
}

void release_weak(gpointer data, GClosure*) {
  delete static_cast<std::weak_ptr<ShellWindow>*>(data);
}

}  // namespace

void write_console(ShellWindow& shell, std::string_view method, std::string_view text) {
  const std::string script = "console." + std::string(method) + "(" + json_string(text) + ");";
  webkit_web_view_evaluate_javascript(shell.view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

std::uint64_t add_pending_call(ShellWindow& shell, WebKitScriptMessageReply* reply) {
  std::uint64_t call = shell.next_call++;
  shell.pending.emplace(call, PendingCall{webkit_script_message_reply_ref(reply), shell.document});
  return call;
}

void deliver_answer(ShellWindow& shell, std::uint64_t call, PageAnswer answer) {
  auto found = shell.pending.find(call);
  if (found == shell.pending.end()) return;
  PendingCall pending = found->second;
  shell.pending.erase(found);
  if (pending.document == shell.document) {
    return_text(pending.reply, first_reply(shell, std::move(answer)));
  } else {
    write_console(shell, "warn",
                  "an answer for a call of a document that is no longer shown "
                  "was dropped");
  }
  webkit_script_message_reply_unref(pending.reply);
}

bool is_page_address(std::string_view uri) {
  if (!uri.starts_with(kPageOrigin)) return false;
  std::string_view rest = uri.substr(kPageOrigin.size());
  return rest.empty() || rest.front() == '/';
}

void install_bridge(std::shared_ptr<ShellWindow> shell, WebKitUserContentManager* content) {
  // The script is a function of the token and the channel's name.
  std::string source = std::string(shell_api_script()) + "(" + json_string(shell->token) + ", " +
                       json_string(kMessageChannel) + ");";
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
  g_signal_connect_data(content, signal.c_str(), G_CALLBACK(on_message),
                        new std::weak_ptr<ShellWindow>(shell), release_weak, GConnectFlags{});
  g_signal_connect_data(shell->view, "load-changed", G_CALLBACK(on_load_changed),
                        new std::weak_ptr<ShellWindow>(shell), release_weak, GConnectFlags{});
}

}  // namespace kilnbox
