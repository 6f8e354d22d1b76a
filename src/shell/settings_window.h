#pragma once
// The settings window: created beside the main window, or brought forward when it is open.
// Main thread.
#include <expected>
#include <optional>
#include <string>

#include "host/app/app.h"

namespace zizo {

// The window's definition, built anew for each creation (no position).
host::WindowConfig settings_window_config();

// Where a new settings window goes, in logical pixels: 360 left of the main window's left edge,
// or 10 right of its right edge when that would be left of 0; its top level with the main
// window's, never above 0. Nothing when there is no main window or a query fails.
std::optional<host::LogicalPosition> settings_window_position(const host::AppHandle& app);

// Shows and focuses an existing settings window, or creates one. The error is the host's
// window-creation error text.
std::expected<void, std::string> open_settings_window(const host::AppHandle& app);

}  // namespace zizo
