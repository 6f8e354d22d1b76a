#include "host/backend/gtk/bridge_post.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <utility>

#include "host/backend/gtk/gobject_ptr.h"
#include "host/backend/gtk/page_transport.h"
#include "host/backend/gtk/web_context.h"
#include "host/run/main_thread.h"
#include "host/run/serial_thread.h"

namespace host::gtk {
namespace {

// Runs `task` on the main thread: at once when called there, else queued through the backend.
// Any thread.
void on_main(std::function<void()> task) { run_on_main(main_thread(), std::move(task)); }

// The page's fetch fails: all a page learns of a message that is refused or dropped.
void finish_error(WebKitURISchemeRequest* request, const char* why) {
  GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, why));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

// The answer owed to one posted message: the request is finished once, with the answer's JSON
// text, or with an error when the message is dropped (its reply let go unanswered). WebKit
// ignores the finish of a request whose page has gone meanwhile.
class PostedReply {
 public:
  explicit PostedReply(WebKitURISchemeRequest* request)
      : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))) {}
  PostedReply(const PostedReply&) = delete;
  PostedReply& operator=(const PostedReply&) = delete;
  // The reply may be let go on any thread; the request is only touched on the main thread.
  ~PostedReply() {
    on_main([request = request_, answered = answered_] {
      if (!answered) finish_error(request, "no answer");
      g_object_unref(request);
    });
  }

  // Main thread.
  void answer(std::string text) {
    if (answered_) return;
    answered_ = true;
    const auto length = static_cast<gint64>(text.size());
    auto* held = new std::string(std::move(text));
    GBytes* bytes = g_bytes_new_with_free_func(
        held->data(), held->size(), [](gpointer data) { delete static_cast<std::string*>(data); },
        held);
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), length));
    webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), "application/json");
    webkit_uri_scheme_request_finish_with_response(request_, response.get());
  }

 private:
  WebKitURISchemeRequest* request_;
  bool answered_ = false;
};

// Bodies are read one after another, so messages posted in a row reach the delegate in that
// order.
SerialThread& body_reader() {
  static SerialThread reader(SpawnOptions{.name = "zizo-post-read"});
  return reader;
}

// Main thread: the message goes to the delegate of the view that sent it, if both are still
// there.
void hand_over(WebKitURISchemeRequest* request, const std::string& origin, PostedBody body) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  WebViewDelegate* delegate = view ? delegate_of(view) : nullptr;
  if (!delegate) return finish_error(request, "the page is gone");
  if (!body.error.empty()) {
    std::cerr << "bridge: a message posted from " << origin << " could not be read: " << body.error
              << '\n';
    return finish_error(request, "unreadable");
  }
  auto reply = std::make_shared<PostedReply>(request);
  auto answer = [reply](std::string text) { reply->answer(std::move(text)); };
  if (!body.whole) {
    body.text.resize(kMessageHeadBytes);
    delegate->on_unread_message(origin, body.text, message_too_large(), std::move(answer));
    return;
  }
  delegate->on_message(origin, body.text, std::move(answer));
}

}  // namespace

PostedBody read_posted_body(GInputStream* stream) {
  PostedBody body;
  std::size_t got = 0;
  for (;;) {
    if (got == body.text.size()) {
      if (got > kMaxMessageBytes) break;
      body.text.resize(
          std::min(std::max(body.text.size() * 2, std::size_t{1} << 18), kMaxMessageBytes + 1));
    }
    GError* raw = nullptr;
    const gssize n =
        g_input_stream_read(stream, body.text.data() + got, body.text.size() - got, nullptr, &raw);
    GErrorPtr error(raw);
    if (n < 0) {
      body.error = error ? error->message : "unreadable";
      break;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  body.text.resize(got);
  body.whole = got <= kMaxMessageBytes;
  return body;
}

bool is_bridge_post(const char* method, const char* uri) {
  if (!method || !uri || std::strcmp(method, "POST") != 0) return false;
  std::string_view address(uri);
  return address.substr(0, address.find_first_of("?#")) == kBridgePostUrl;
}

bool posted_by_page(const char* origin_header, std::string_view page_origin) {
  // An opaque origin ("null": a sandboxed frame, a data: document) is nobody's page.
  if (!origin_header) return true;
  return std::string_view(origin_header) != "null" && origin_header == page_origin;
}

void take_bridge_post(WebKitURISchemeRequest* request, WebKitWebView* view) {
  // The page's origin as a script message's is taken: the view's page now.
  const std::string origin = origin_of(webkit_web_view_get_uri(view));
  // A frame of another origin in the page can post here too (a text/plain POST needs no
  // preflight); WebKit names it in the Origin header.
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* from = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  if (!posted_by_page(from, origin)) {
    std::cerr << "bridge: refused a message posted from " << from << " into the page of " << origin
              << '\n';
    return finish_error(request, "refused");
  }
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (!stream) return hand_over(request, origin, PostedBody{});
  // Reading a long body takes the main thread some milliseconds (more than a copy: WebKit's form
  // data stream), so it is read on a thread of its own; the stream and the request are let go on
  // the main thread.
  g_object_ref(request);
  const bool posted = body_reader().post([request, stream, origin] {
    PostedBody body = read_posted_body(stream);
    on_main([request, stream, origin, body = std::move(body)]() mutable {
      g_object_unref(stream);
      hand_over(request, origin, std::move(body));
      g_object_unref(request);
    });
  });
  if (!posted) {
    // The program is ending.
    g_object_unref(stream);
    finish_error(request, "the program is ending");
    g_object_unref(request);
  }
}

}  // namespace host::gtk
