/*
 * Builds the settings window's config, works out where a new settings window goes from the main
 * window's outer position, size and scale factor, and opens it. open_settings_window looks the
 * window up by label first and only creates one when none exists, so repeated calls show and focus
 * the same window.
 */
#include "shell/settings_window.h"

#include <cmath>

namespace zizo {
namespace {

constexpr char kSettingsLabel[] = "settings";
constexpr double kLeftOffset = 360;  // left edge this far left of the main window's
constexpr double kRightGap = 10;     // gap beyond the main window's right edge
constexpr double kMinTop = 0;

}  // namespace

host::WindowConfig settings_window_config() {
  host::WindowConfig config;
  config.label = kSettingsLabel;
  config.url = "index.html";
  config.title = "Quelto Zizo Rerired Settings";
  config.width = 340;
  config.height = 300;
  config.min_width = 320;
  config.min_height = 180;
  config.resizable = true;
  return config;
}

std::optional<host::LogicalPosition> settings_window_position(const host::AppHandle& app) {
  host::Window main = app.get_window("main");
  if (!main) return std::nullopt;
  // All three are asked, even after a failure.
  auto position = main.outer_position();
  auto size = main.outer_size();
  auto scale = main.scale_factor();
  if (!position || !size || !scale) return std::nullopt;
  // Physical values are divided by the scale factor to get logical ones. For example, a main
  // window at (200, -50) with width 680 and scale 2 gives mx 100, my -25 and mw 340; y becomes 0,
  // and 100 - 360 is negative, so x is 100 + 340 + 10 = 450.
  const double s = *scale;
  const double mx = position->x / s;
  const double my = position->y / s;
  const double mw = size->width / s;
  const double y = (std::isnan(my) || my < kMinTop) ? kMinTop : my;
  double x = mx - kLeftOffset;
  if (x < 0) x = mx + mw + kRightGap;
  return host::LogicalPosition{x, y};
}

std::expected<void, std::string> open_settings_window(const host::AppHandle& app) {
  if (host::Window existing = app.get_window(kSettingsLabel)) {
    existing.show();
    existing.set_focus();
    return {};
  }
  host::WindowConfig config = settings_window_config();
  // Without a position the config keeps no x and y, and the host places the window.
  if (auto position = settings_window_position(app)) {
    config.x = position->x;
    config.y = position->y;
  }
  auto window = app.create_window(config);
  if (!window) return std::unexpected(window.error());
  return {};
}

}  // namespace zizo
