#pragma once
#include <expected>
#include <string>

#include "host/app/app.h"

namespace zizo {

// Whether "alt+space" was registered for this run (managed state, set once by the setup hook
// after its shortcut step). Another program may hold the combination; then nothing should offer
// it, the tray menu's accelerator included.
struct ToggleShortcut {
  bool registered = false;
};

// Registers "alt+space": a press toggles the main window, a release does nothing. Main thread.
std::expected<void, std::string> register_toggle_shortcut(const host::AppHandle& app);

// Where the registered "alt+space" cannot reach on this desktop, for the user (empty: everywhere).
std::string toggle_shortcut_limit(const host::AppHandle& app);

// What the setup hook recorded: false before its shortcut step and when the registration failed.
bool toggle_shortcut_registered(const host::AppHandle& app);

}  // namespace zizo
