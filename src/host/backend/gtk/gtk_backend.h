#pragma once
#include <memory>

#include "host/backend/backend.h"

namespace host {

// The real desktop: GTK 3 windows with WebKitGTK 4.1 web views, StatusNotifier tray, keybinder
// shortcut, libnotify notifications, GTK save dialog.
std::unique_ptr<Backend> make_gtk_backend();

}  // namespace host
