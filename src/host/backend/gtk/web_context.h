#pragma once
// The one WebKit context of the process, with our private page scheme and the host's other
// served schemes registered on it.
// Main thread only.
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "host/backend/backend.h"
#include "host/run/main_thread.h"

namespace host::gtk {

inline constexpr const char* kScheme = "zizo";
inline constexpr const char* kLocalOrigin = "zizo://localhost";

// The schemes besides kScheme that the context serves; set before the context is first asked for.
void set_served_schemes(std::vector<std::string> schemes);
// The shared context; the schemes are registered the first time it is asked for.
WebKitWebContext* web_context();

// The way back to the main thread for what a scheme request hands to another thread (a posted
// bridge message's body); the backend sets it before any window.
void set_main_thread(MainThread& main);
MainThread& main_thread();

// Scheme requests of `view` are answered by `delegate` (which outlives the view).
void attach_delegate(WebKitWebView* view, WebViewDelegate* delegate);
// The delegate attached to `view`; null once its window let it go.
WebViewDelegate* delegate_of(WebKitWebView* view);

}  // namespace host::gtk
