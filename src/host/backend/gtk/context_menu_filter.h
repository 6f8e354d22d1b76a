#pragma once
// Our pages are not documents to navigate: a web view shows no browser menu (Back, Reload, ...),
// whose grab would also swallow the next press. A text field keeps its editing menu.
// Main thread only.
#include <webkit2/webkit2.h>

namespace host::gtk {

// Connects the view's handler; it lives as long as the view.
void filter_context_menu(WebKitWebView* view);

}  // namespace host::gtk
