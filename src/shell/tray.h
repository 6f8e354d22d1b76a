#pragma once
// The tray icon and its menu: "Show/Hide", "Sound" (the click-sound flag), "Quit …".
#include <expected>
#include <memory>
#include <string>

#include "host/app/app.h"

namespace zizo {

// Holds the tray for the whole run (registered as managed state).
struct TrayHandle {
  std::shared_ptr<host::Tray> tray;
};

// Builds the menu and the icon (main thread, inside the setup hook). An error of the tray layer
// is returned; an undecodable built-in image stops the program ("tray icon must decode").
std::expected<void, std::string> build_tray(const host::AppHandle& app);
void handle_tray_menu_event(const host::AppHandle& app, host::Tray& tray, const std::string& id);
// After the shortcut's step: "Show/Hide" names the keys that really toggle the window ("alt+space"
// form), or none (empty), never keys that do nothing.
void show_toggle_accelerator(const host::AppHandle& app, const std::string& key);
// button: 1 left, 2 middle, 3 right.
void handle_tray_icon_event(const host::AppHandle& app, int button, bool pressed);

}  // namespace zizo
