#pragma once
// The page's transport in our web views: the script message handler with reply, and posts to
// the private scheme for long messages (see Backend::page_transport_script, bridge_post.h); and
// the way back, the messages delivered to the page. Main thread only.
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "host/backend/backend.h"
#include "host/backend/gtk/gobject_ptr.h"

namespace host::gtk {

std::string page_transport_script();

// "scheme://host[:port]" of a URL, "null" when it has none (about:blank, data:).
std::string origin_of(const char* uri);

// One web view's end of the transport: its content manager, with the handler that hands the
// page's messages to the delegate, and the messages on their way to the page.
class PageTransport {
 public:
  explicit PageTransport(WebViewDelegate* delegate);
  ~PageTransport();
  PageTransport(const PageTransport&) = delete;
  PageTransport& operator=(const PageTransport&) = delete;

  // For the web view, which is made with it.
  WebKitUserContentManager* content_manager() const { return ucm_.get(); }
  void attach(WebKitWebView* view) { view_ = view; }
  // The view is going: nothing more reaches the page, and its messages are not read.
  void detach() { view_ = nullptr; }

  void deliver(const std::string& json_text);
  // A page is being loaded: messages wait for its document.
  void page_leaving() { committed_ = false; }
  // Its document exists: the messages that waited go.
  void page_committed();
  // The page's process is gone, and the messages addressed to it with it.
  void page_lost();

 private:
  void run_deliver(const std::string& json_text);
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer data);

  WebViewDelegate* delegate_;
  GObjectPtr<WebKitUserContentManager> ucm_;
  WebKitWebView* view_ = nullptr;
  bool committed_ = false;
  std::vector<std::string> pending_;
};

}  // namespace host::gtk
