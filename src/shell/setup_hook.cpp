#include "shell/setup_hook.h"

#include <cstdio>
#include <memory>
#include <utility>

#include "host/plugins/updater/updater_plugin.h"
#include "manifest/plugin_settings.h"
#include "preferences/dock_policy.h"
#include "preferences/login_item.h"
#include "preferences/preference_files.h"
#include "preferences/preference_states.h"
#include "preferences/reminder_scheduler.h"
#include "shell/placement.h"
#include "shell/position_worker.h"
#include "shell/shortcut.h"
#include "shell/tray.h"
#include "shell/window_state.h"
#include "sound/click_player.h"

namespace zizo {

std::expected<void, std::string> setup_hook(host::AppHandle& app) {
  // 1. Updater; without valid settings the run simply has no updater.
  host::updater::UpdaterOptions updater;
  updater.ca_bundle = update_test_ca();
  (void)host::updater::register_updater(app, std::move(updater));
  // What an interrupted preference write left behind goes before any preference is read.
  remove_stale_preference_temporaries(app);
  remove_stale_window_state_temporaries(app);
  // 2. Dock policy, from "dock-settings.json"; registers DockState.
  setup_dock(app);
  // 3. Click sound player: without all five sounds the program runs silent.
  if (auto player = ClickPlayer::create(app.path()); player) {
    app.manage(std::move(*player));
  } else {
    std::fprintf(stderr, "failed to init click player: %s\n", player.error().c_str());
  }
  // 4. Tray menu and icon.
  if (auto tray = build_tray(app); !tray) return tray;
  // 5. Position worker.
  init_position_worker();
  // 6. The main window: placed, then shown without taking the focus.
  host::Window main = app.get_window(kMainWindow);
  if (!main) host::fatal("main window must exist");
  place_window(app, main);
  main.show();
  // 7. Its events: moves are remembered, a close request hides it.
  attach_main_window_events(app, main);
  // 8. The global shortcut. Another program may hold the combination (many desktops bind it to
  // the window menu); ending here would make every launch there do nothing visible, so the run
  // goes on without it and the tray, a second start and the reminder still show the window.
  auto shortcut = register_toggle_shortcut(app);
  std::string key;
  if (!shortcut) {
    std::fprintf(stderr, "failed to register shortcut alt+space: %s\n", shortcut.error().c_str());
  } else {
    // The desktop's settings may give it the user's own keys, or none while another holds them.
    key = toggle_shortcut_key(app);
    if (std::string limit = toggle_shortcut_limit(app); !limit.empty()) {
      // Taken, but not for the whole desktop (an X grab under Wayland) or with no key yet: the
      // same one line says what it can do here, and a key stays for where it works.
      std::fprintf(stderr, "failed to register shortcut alt+space: %s\n", limit.c_str());
    }
  }
  if (key != "alt+space") show_toggle_accelerator(app, key);
  app.manage(ToggleShortcut{shortcut.has_value(), key});
  // 9. Reminder: the record is shared between ReminderState and the reminder scheduler.
  auto reminder = std::make_shared<Guarded<ReminderSettings>>(load_reminder_settings(app));
  app.manage(ReminderState{reminder});
  start_reminder_scheduler(app, reminder, [app] { show_window(app); });
  // 10. Login item, brought in line with its preference; registers AutostartState.
  setup_login_item(app);
  return {};
}

}  // namespace zizo
