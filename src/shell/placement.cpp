#include "shell/placement.h"

#include <algorithm>

namespace zizo {

void show_window(const host::AppHandle& app) {
  // From another thread the two requests are queued for the loop in this order.
  app.run_on_main([app] {
    if (host::Window main = app.get_window(kMainWindow)) {
      main.show();
      main.set_focus();
    }
  });
}

void toggle_window(const host::AppHandle& app) {
  host::Window main = app.get_window(kMainWindow);
  if (!main) return;
  if (main.is_visible()) {
    main.hide();
  } else {
    main.show();
    main.set_focus();
  }
}

host::PhysicalPosition default_place(const host::Monitor& primary, host::PhysicalSize window) {
  // The primary monitor need not stand at the origin of the screen (on X it is wherever the
  // user put it), so the place is measured from its own top-left corner.
  const int64_t x = std::max<int64_t>(int64_t{primary.size.width} - window.width - 40, 0);
  const int64_t y = std::max<int64_t>(int64_t{primary.size.height} - window.height - 100, 0);
  auto clamp = [](int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
  };
  return {clamp(primary.position.x + x), clamp(primary.position.y + y)};
}

void place_window(const host::AppHandle& app, const host::Window& main) {
  if (auto saved = load_window_state(app)) {
    // The saved physical point goes to the monitor test as it is; any monitor will do.
    if (app.monitor_from_point(saved->x, saved->y)) {
      main.set_position({saved->x, saved->y});
      return;
    }
  }
  auto primary = app.primary_monitor();
  if (!primary) return;
  auto size = main.outer_size();
  if (!size) return;
  main.set_position(default_place(*primary, *size));
}

}  // namespace zizo
