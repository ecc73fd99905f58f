// The baseline of the start-up benchmark: the smallest WebKitGTK program that shows the same
// embedded page, with the engine's defaults. It serves the page origin's scheme as Kilnbox does
// (the page cannot load otherwise) and writes the monotonic time of the page's DOMContentLoaded,
// in nanoseconds, to the file named by KILNBOX_BENCH_STAMP.

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include <webkit2/webkit2.h>

#include "assets.h"

namespace {

// Writes to a temporary name and renames it, so the benchmark, which waits for the file to exist
// and then reads one number, never sees a half-written stamp.
void write_stamp() {
  timespec now{};
  // The clock is read first, so the stamp marks when the page's message arrived; with no
  // KILNBOX_BENCH_STAMP nothing is written.
  clock_gettime(CLOCK_MONOTONIC, &now);
  const char* path = std::getenv("KILNBOX_BENCH_STAMP");
  if (path == nullptr) return;
  std::string temporary = std::string(path) + ".tmp";
  if (FILE* file = std::fopen(temporary.c_str(), "w")) {
    std::fprintf(file, "%lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    std::fclose(file);
    std::rename(temporary.c_str(), path);
  }
}

// Answers each request on the registered scheme from the embedded asset table, looked up by the
// request's full URI.
void answer_request(WebKitURISchemeRequest* request, gpointer) {
  auto answer =
      kilnbox::serve_asset(kilnbox::page_assets(), webkit_uri_scheme_request_get_uri(request));
  // An empty answer fails the request with not found.
  if (!answer) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The response reads the body through a memory stream of its own bytes object; its length is
  // given ahead.
  GBytes* bytes = g_bytes_new(answer->body.data(), answer->body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer->body.size()));
  // The content type is taken from the value of the answer's first header.
  webkit_uri_scheme_response_set_content_type(response, answer->headers.front().second.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  // The finished request holds what it still needs, so the local references are dropped here.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "kilnbox", answer_request, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "kilnbox");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "kilnbox");

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 996, 600);
  GtkWidget* view = webkit_web_view_new();
  WebKitUserContentManager* content =
      webkit_web_view_get_user_content_manager(WEBKIT_WEB_VIEW(view));
  // The name "bench" must match both the signal detail below and
  // window.webkit.messageHandlers.bench in the script.
  webkit_user_content_manager_register_script_message_handler(content, "bench");
  // The unary plus turns the capture-free lambda into a plain function pointer for G_CALLBACK.
  g_signal_connect(
      content, "script-message-received::bench",
      G_CALLBACK(+[](WebKitUserContentManager*, JSCValue*, gpointer) { write_stamp(); }), nullptr);
  // Injected at document start, so the listener is in place before DOMContentLoaded can fire.
  WebKitUserScript* script = webkit_user_script_new(
      "document.addEventListener('DOMContentLoaded', () => "
      "window.webkit.messageHandlers.bench.postMessage(''));",
      WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
      nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "kilnbox://localhost/index.html");
  // Runs until the window is closed or the benchmark kills the process group.
  gtk_main();
  return 0;
}
