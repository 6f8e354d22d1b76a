#pragma once
// The core plug-in "window": the calling window's (or the window named by "label") size,
// position, visibility, focus and drag.
#include <memory>

#include "host/app/app.h"

namespace host {
std::unique_ptr<Plugin> make_window_plugin();
}  // namespace host
