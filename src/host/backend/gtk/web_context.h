#pragma once
// The one WebKit context of the process, with our private page scheme and the asset scheme
// registered on it.
// Main thread only.
#include <webkit2/webkit2.h>

#include "host/backend/backend.h"

namespace host::gtk {

inline constexpr const char* kScheme = "zizo";
inline constexpr const char* kLocalOrigin = "zizo://localhost";

// The shared context; the scheme is registered the first time it is asked for.
WebKitWebContext* web_context();

// Scheme requests of `view` are answered by `delegate` (which outlives the view).
void attach_delegate(WebKitWebView* view, WebViewDelegate* delegate);

}  // namespace host::gtk
