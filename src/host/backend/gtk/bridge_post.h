#pragma once
// Bridge messages posted to the private scheme (a fetch of the page's transport): the way a large
// message travels, since the script message handler costs the main thread far more for a long
// text (WebKit's copy of the message and its conversion to UTF-8) than a request body does.
// Main thread only, unless said otherwise.
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "host/backend/backend.h"

namespace host::gtk {

// Where the page's transport posts a message: a fixed path of our own origin.
inline constexpr const char* kBridgePostUrl = "zizo://localhost/__zizo/invoke";
// A message longer than this (UTF-16 units) is posted; a shorter one, a key press's, goes to the
// script message handler, which answers it sooner.
inline constexpr std::size_t kPostedMessageUnits = std::size_t{64} << 10;

// Whether a request of the private scheme is a posted bridge message rather than a page file.
// Any thread.
bool is_bridge_post(const char* method, const char* uri);

// Whether a request whose Origin header is `origin_header` (null: WebKit gave none, as it does
// for a page's requests to its own origin) may come from the page at `page_origin`. Any thread.
bool posted_by_page(const char* origin_header, std::string_view page_origin);

struct PostedBody {
  std::string text;   // all of it, or its first kMaxMessageBytes + 1 bytes
  bool whole = true;  // within the bound
  std::string error;  // why the stream could not be read
};

// Reads a posted body, no more than one byte over the bound, so that a larger one costs no more
// memory than the largest message taken. Any thread.
PostedBody read_posted_body(GInputStream* stream);

// Reads the message off the main thread and hands it to `view`'s delegate as a script message
// is; the delegate's answer finishes the request.
void take_bridge_post(WebKitURISchemeRequest* request, WebKitWebView* view);

}  // namespace host::gtk
