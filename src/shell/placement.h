#pragma once
// The main window ("main"): show, toggle and its first placement.
#include <optional>

#include "host/app/app.h"
#include "shell/window_state.h"

namespace zizo {

inline constexpr const char* kMainWindow = "main";

// Shows the main window and gives it focus. Any thread.
void show_window(const host::AppHandle& app);
// Hides the main window when it is visible, else shows and focuses it. Main thread.
void toggle_window(const host::AppHandle& app);
// At start: the saved place when a monitor still holds it, else near the primary monitor's
// bottom-right corner. Main thread.
void place_window(const host::AppHandle& app, const host::Window& main);
// The default place for an outer size: 40 and 100 physical pixels from the primary monitor's
// right and bottom edges, wherever that monitor stands.
host::PhysicalPosition default_place(const host::Monitor& primary, host::PhysicalSize window);

}  // namespace zizo
