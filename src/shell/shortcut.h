#pragma once
#include <expected>
#include <string>

#include "host/app.h"

namespace zizo {

// Registers "alt+space": a press toggles the main window, a release does nothing. Main thread.
std::expected<void, std::string> register_toggle_shortcut(const host::AppHandle& app);

}  // namespace zizo
