/*
 * Registers the "alt+space" global shortcut through the global-shortcut plug-in so that a press
 * toggles the main window, and asks the same plug-in which keys really trigger it and where it
 * cannot reach. toggle_shortcut_registered reads the ToggleShortcut state the setup hook stores.
 */
#include "shell/shortcut.h"

#include "host/plugins/global_shortcut/global_shortcut_plugin.h"
#include "shell/placement.h"

namespace zizo {

std::expected<void, std::string> register_toggle_shortcut(const host::AppHandle& app) {
  auto* plugin = dynamic_cast<host::GlobalShortcutPlugin*>(app.plugin("global-shortcut"));
  // A missing plug-in is fatal here, while the two query functions below answer an empty string in
  // that case.
  if (!plugin) host::fatal("state not managed: the global-shortcut plug-in is not registered");
  // The plug-in takes a non-const handle, hence the copy.
  host::AppHandle own = app;
  return plugin->register_shortcut(
      own, "alt+space",
      [own](host::AppHandle&, const host::Shortcut&, host::ShortcutState state) {
        // Only a press toggles, so holding the keys down and then releasing them toggles the
        // window once.
        if (state == host::ShortcutState::kPressed) toggle_window(own);
      },
      "Show/Hide");
}

std::string toggle_shortcut_limit(const host::AppHandle& app) {
  auto* plugin = dynamic_cast<host::GlobalShortcutPlugin*>(app.plugin("global-shortcut"));
  if (!plugin) return {};
  host::AppHandle own = app;
  return plugin->limit(own, "alt+space");
}

std::string toggle_shortcut_key(const host::AppHandle& app) {
  auto* plugin = dynamic_cast<host::GlobalShortcutPlugin*>(app.plugin("global-shortcut"));
  if (!plugin) return {};
  host::AppHandle own = app;
  return plugin->key(own, "alt+space");
}

bool toggle_shortcut_registered(const host::AppHandle& app) {
  const ToggleShortcut* shortcut = app.try_state<ToggleShortcut>();
  return shortcut && shortcut->registered;
}

}  // namespace zizo
