/*
 * Builds the tray icon and its menu, and handles their events: "toggle" and a left click show or
 * hide the main window, "sound" flips SoundState and tells the page, and "quit" exits. The Tray
 * object lives in a shared holder that the menu handler reads and TrayHandle shares, so
 * show_toggle_accelerator can later relabel the toggle item.
 */
#include "shell/tray.h"

#include "host/base/png_image.h"
#include "shell/placement.h"
#include "sound/sound_state.h"

extern const unsigned char kTrayIconPng[];
extern const std::size_t kTrayIconPngSize;

namespace zizo {

void handle_tray_menu_event(const host::AppHandle& app, host::Tray& tray, const std::string& id) {
  if (id == "toggle") {
    toggle_window(app);
  } else if (id == "sound") {
    bool now;
    {
      SoundState& sound = app.state<SoundState>();
      std::lock_guard lock(sound.mutex);
      sound.enabled = !sound.enabled;
      now = sound.enabled;
    }
    // The menu may have flipped the mark itself; setting it makes mark and flag agree.
    tray.set_checked("sound", now);
    app.emit("sound-toggled", now);
  } else if (id == "quit") {
    app.exit(0);
  }
}

void handle_tray_icon_event(const host::AppHandle& app, int button, bool pressed) {
  // A left click toggles once, on the release.
  if (button == 1 && !pressed) toggle_window(app);
}

void show_toggle_accelerator(const host::AppHandle& app, const std::string& key) {
  // Before build_tray has registered TrayHandle, or without a tray, the key is not shown.
  if (auto* handle = app.try_state<TrayHandle>(); handle && handle->tray)
    handle->tray->set_accelerator("toggle", key);
}

std::expected<void, std::string> build_tray(const host::AppHandle& app) {
  using Item = host::MenuItemSpec;
  host::TraySpec spec;
  spec.id = "main";
  spec.menu = {
      Item{.kind = Item::Kind::kNormal,
           .id = "toggle",
           .text = "Show/Hide",
           .accelerator = "alt+space"},
      Item{.kind = Item::Kind::kCheck, .id = "sound", .text = "Sound", .checked = true},
      Item{.kind = Item::Kind::kNormal, .id = "quit", .text = "Quit Quelto Zizo Rerired"},
  };
  std::span<const uint8_t> png(kTrayIconPng, kTrayIconPngSize);
  // The icon is decoded only to check that it is valid; the tray receives the raw PNG bytes.
  if (auto decoded = host::decode_png(png); !decoded)
    host::fatal("tray icon must decode: " + decoded.error());
  spec.png.assign(png.begin(), png.end());
  spec.icon_as_template = true;
  spec.tooltip = "Quelto Zizo Rerired";
  // The handlers reach the tray through the shared handle registered below.
  auto holder = std::make_shared<std::shared_ptr<host::Tray>>();
  spec.on_menu = [app, holder](const std::string& id) {
    if (*holder) handle_tray_menu_event(app, **holder, id);
  };
  spec.on_click = [app](int button, bool pressed) { handle_tray_icon_event(app, button, pressed); };
  auto tray = app.backend().create_tray(std::move(spec));
  if (!tray) return std::unexpected(tray.error());
  *holder = std::shared_ptr<host::Tray>(std::move(*tray));
  // Shares the same Tray with the menu handler's holder.
  app.manage(TrayHandle{*holder});
  return {};
}

}  // namespace zizo
