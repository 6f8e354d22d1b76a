#include "shell/setup_hook.h"

#include <algorithm>

#include "host/plugins/updater/updater_plugin.h"

namespace zizo {

std::expected<void, std::string> setup_hook(host::AppHandle& app) {
  // The updater first; without valid settings the run simply has no updater.
  (void)host::updater::register_updater(app);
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
  return {};
}

}  // namespace zizo
