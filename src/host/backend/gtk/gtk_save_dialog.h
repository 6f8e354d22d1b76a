#pragma once
// The save dialog: GTK's file chooser in save mode, sized and placed to fit the screen. Main
// thread only.
#include <functional>
#include <optional>
#include <string>

#include "host/backend/backend.h"

namespace host::gtk {

// Shows the dialog and returns at once; `done` gets the chosen path, or nothing when cancelled.
void show_save_dialog(SaveDialogOptions options,
                      std::function<void(std::optional<std::string>)> done);

}  // namespace host::gtk
