// The page origin's address scheme: every request is answered from the embedded assets.

#include <vector>

#include <libsoup/soup.h>

#include "shell-gtk.h"

namespace kilnbox {

namespace {

// Shares the asset table for as long as the scheme stays registered; the destroy notify passed at
// registration deletes it.
struct SchemeData {
  std::shared_ptr<const AssetTable> assets;
};

// Looks the asset up by the request's full address; no answer finishes the request with a
// not-found error instead of a response.
void answer_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto& assets = *static_cast<SchemeData*>(data)->assets;
  auto answer = serve_asset(assets, webkit_uri_scheme_request_get_uri(request));
  if (!answer) {
    GError* error =
        g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "the page could not be loaded");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The body moves into the stream; it is released once the view has read it.
  auto* body = new std::vector<std::uint8_t>(std::move(answer->body));
  // The bytes point into the vector without copying it; the free function deletes the vector when
  // the last reference to the bytes is dropped.
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(),
      [](gpointer owned) { delete static_cast<std::vector<std::uint8_t>*>(owned); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  // The asset's status is used as is, with no reason phrase.
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer->status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : answer->headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
    // Header names match case-insensitively, so "Content-Type" also sets the response's content
    // type.
    if (g_ascii_strcasecmp(name.c_str(), "content-type") == 0) {
      webkit_uri_scheme_response_set_content_type(response, value.c_str());
    }
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  // Drops this function's own references; the response was already handed to the request.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

void install_page_scheme(WebKitWebContext* web_context, std::shared_ptr<const AssetTable> assets) {
  std::string_view origin = kPageOrigin;
  std::string scheme(origin.substr(0, origin.find(':')));
  webkit_web_context_register_uri_scheme(
      web_context, scheme.c_str(), answer_request, new SchemeData{std::move(assets)},
      [](gpointer data) { delete static_cast<SchemeData*>(data); });
  // Secure and CORS-enabled, never local: a local scheme cannot load module scripts.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace kilnbox
