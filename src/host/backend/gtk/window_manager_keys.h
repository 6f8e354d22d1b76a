#pragma once
// The keys a window manager binds for itself. An X server refuses a grab of a key that another
// client holds without saying who; window managers that bind keys of their own (xfwm4's window
// menu, openbox's client menu) name themselves on the root window and keep their bindings where
// the user can change them. Main thread.
#include <string>

namespace host::gtk {

// The running window manager's name ("Xfwm4", "Openbox"), from _NET_SUPPORTING_WM_CHECK; empty
// without one or off X11.
std::string window_manager_name();

// The window manager `name` binds `keystring` ("<Alt>space"): said for the user with where its
// key is set and how to free it; empty when it is not known to bind it.
std::string window_manager_binding(const std::string& name, const std::string& keystring);

// A keybinder key string as openbox's rc.xml writes it: "<Control><Alt>t" → "C-A-t".
std::string openbox_key(const std::string& keystring);

}  // namespace host::gtk
