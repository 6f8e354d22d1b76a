#pragma once
// Keeps a web view on the page the program serves it. A navigation to any other origin (a link,
// a script's location, a form, a redirect, a dropped link or file), a new window (window.open,
// target="_blank") and a response from elsewhere are refused, and the page stays as it was. A
// drag from another program is refused before the web view sees it, so a drop does nothing; a
// drag within the program's own windows (a text selection) is left to the web view.
// Main thread only.
#include <webkit2/webkit2.h>

namespace host::gtk {

// Whether a document at `uri` is one of ours: "zizo://localhost/…".
bool is_own_page(const char* uri);

// Connects the view's handlers; they live as long as the view.
void guard_navigation(WebKitWebView* view);

}  // namespace host::gtk
