#include "shell/setup_hook.h"

#include <algorithm>
#include <memory>

#include "preferences/dock_policy.h"
#include "preferences/login_item.h"
#include "preferences/preference_files.h"
#include "preferences/preference_states.h"

namespace zizo {

std::expected<void, std::string> setup_hook(host::AppHandle& app) {
  // Dock policy, from "dock-settings.json"; registers DockState.
  setup_dock(app);

  host::Window main = app.get_window("main");
  if (!main) host::fatal("main window must exist");
  // Near the bottom-right corner of the primary screen, shown without focus.
  if (auto monitor = app.primary_monitor()) {
    if (auto size = main.outer_size()) {
      const int64_t x = std::max<int64_t>(int64_t(monitor->size.width) - size->width - 40, 0);
      const int64_t y = std::max<int64_t>(int64_t(monitor->size.height) - size->height - 100, 0);
      main.set_position({static_cast<int32_t>(x), static_cast<int32_t>(y)});
    }
  }
  main.show();

  // Reminder: the record is shared between ReminderState and the reminder scheduler.
  auto reminder = std::make_shared<Guarded<ReminderSettings>>(load_reminder_settings(app));
  app.manage(ReminderState{reminder});

  // Login item, last: brought in line with its preference; registers AutostartState.
  setup_login_item(app);
  return {};
}

}  // namespace zizo
