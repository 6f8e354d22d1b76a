#pragma once
// GNOME's own key bindings (mutter's, the shell's and the settings daemon's). GNOME takes a key
// it binds before any X client sees it, and an X grab of that key still "succeeds" on XWayland:
// the only way to know is to read GNOME's settings. Main thread.
#include <string>
#include <string_view>

namespace host::gtk {

// Whether a GNOME binding ("<Alt>space", "<Mod1>space", "<Primary><Alt>t") is the same
// combination as a keybinder key string ("<Alt>space").
bool same_combination(const char* binding, const std::string& keystring);

// The setting of GNOME's that binds `keystring`, said for the user with how to free it; empty
// when none does or GNOME's schemas are not installed.
std::string gnome_binding_holder(const std::string& keystring);

}  // namespace host::gtk
