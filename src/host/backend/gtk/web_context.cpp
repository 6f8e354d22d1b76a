/*
 * Registers the page scheme and the host's served schemes once, on first use, on WebKit's default
 * context. Each request on them is answered through the delegate stored as data on the requesting
 * view: bridge posts go to take_bridge_post, and anything else becomes a response built from the
 * delegate's status, headers and body. The scheme list and the main-thread pointer are plain
 * file-level values, so both must be set before they are first used.
 */
#include "host/backend/gtk/web_context.h"

#include <libsoup/soup.h>

#include <string>

#include "host/backend/gtk/bridge_post.h"
#include "host/backend/gtk/gobject_ptr.h"

namespace host::gtk {
namespace {

constexpr const char* kDelegateKey = "zizo-web-view-delegate";

std::vector<std::string>& served_schemes() {
  static std::vector<std::string> schemes;
  return schemes;
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  WebViewDelegate* delegate = view ? delegate_of(view) : nullptr;
  // A request with no view, or from a view whose delegate was cleared, fails as not found.
  if (!delegate) {
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no page for this view"));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  if (is_bridge_post(webkit_uri_scheme_request_get_http_method(request),
                     webkit_uri_scheme_request_get_uri(request))) {
    take_bridge_post(request, view);
    return;
  }
  SchemeResponse answer = delegate->serve_scheme(webkit_uri_scheme_request_get_uri(request));
  // The length is read before the body is copied into GBytes; the stream keeps its own reference,
  // so the local one can be dropped at once.
  const auto length = static_cast<gint64>(answer.body.size());
  GBytes* bytes = g_bytes_new(answer.body.data(), answer.body.size());
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), length));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status), nullptr);
  // The header map replaces WebKit's own, Content-Type included, so every header goes in here.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : answer.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
    // The match ignores case, so a header spelled content-type also sets the response's content
    // type.
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0)
      webkit_uri_scheme_response_set_content_type(response.get(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

WebKitWebContext* web_context() {
  static WebKitWebContext* context = [] {
    WebKitWebContext* c = webkit_web_context_get_default();
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(c);
    // Every view of the process shares this context, so each scheme is registered once for all.
    std::vector<std::string> schemes{kScheme};
    // Schemes set after this first call are never registered, because the lambda runs only once.
    schemes.insert(schemes.end(), served_schemes().begin(), served_schemes().end());
    for (const std::string& scheme : schemes) {
      webkit_web_context_register_uri_scheme(c, scheme.c_str(), &serve, nullptr, nullptr);
      webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
      webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    }
    return c;
  }();
  return context;
}

void set_served_schemes(std::vector<std::string> schemes) { served_schemes() = std::move(schemes); }

namespace {
MainThread* main_door = nullptr;
}  // namespace

void set_main_thread(MainThread& main) { main_door = &main; }
MainThread& main_thread() { return *main_door; }

void attach_delegate(WebKitWebView* view, WebViewDelegate* delegate) {
  // Only a raw pointer is stored under a fixed key; the view neither owns nor frees the delegate.
  g_object_set_data(G_OBJECT(view), kDelegateKey, delegate);
}

WebViewDelegate* delegate_of(WebKitWebView* view) {
  return static_cast<WebViewDelegate*>(g_object_get_data(G_OBJECT(view), kDelegateKey));
}

}  // namespace host::gtk
