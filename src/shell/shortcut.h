#pragma once
#include <expected>
#include <string>

#include "host/app/app.h"

namespace zizo {

// Whether "alt+space" was registered for this run, and the keys that toggle the window (managed
// state, set once by the setup hook after its shortcut step). Another program may hold the
// combination, or the desktop's settings give the shortcut the user's own keys; the tray menu and
// the page offer what really toggles it.
struct ToggleShortcut {
  bool registered = false;
  std::string key;  // "alt+space", "ctrl+alt+j"; empty: no key toggles the window
};

// Registers "alt+space": a press toggles the main window, a release does nothing. Main thread.
std::expected<void, std::string> register_toggle_shortcut(const host::AppHandle& app);

// Where the registered "alt+space" cannot reach on this desktop, for the user (empty: everywhere).
std::string toggle_shortcut_limit(const host::AppHandle& app);

// The keys that trigger the registered "alt+space" now ("alt+space" form; empty: none).
std::string toggle_shortcut_key(const host::AppHandle& app);

// What the setup hook recorded: false before its shortcut step and when the registration failed.
bool toggle_shortcut_registered(const host::AppHandle& app);

}  // namespace zizo
