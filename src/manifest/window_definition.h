#pragma once
// The configured definition of a window, every field the configuration can state, and the
// window "main" as this program defines it. The host takes the fields it acts on through
// to_window_config().
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "host/backend/window_config.h"

namespace zizo {

// Where a window's page comes from.
struct WindowUrl {
  enum class Kind { kApp, kExternal, kCustomProtocol };
  Kind kind = Kind::kApp;
  std::string value = "index.html";  // an application path, or the URL
  bool operator==(const WindowUrl&) const = default;
};

struct OverflowMargin {
  uint32_t width = 0;  // physical pixels
  uint32_t height = 0;
  bool operator==(const OverflowMargin&) const = default;
};
using PreventOverflow = std::variant<bool, OverflowMargin>;

enum class Theme { kLight, kDark };
enum class TitleBarStyle { kVisible, kTransparent, kOverlay };
enum class ScrollBarStyle { kDefault, kFluentOverlay };
enum class BackgroundThrottling { kDisabled, kSuspend, kThrottle };

// Text forms, as a configuration writes them. Title-bar style and theme fall back to their
// first value for any text they do not know; the other two refuse unknown text.
TitleBarStyle parse_title_bar_style(std::string_view text);
Theme parse_theme(std::string_view text);
std::expected<ScrollBarStyle, std::string> parse_scroll_bar_style(std::string_view text);
std::expected<BackgroundThrottling, std::string> parse_background_throttling(std::string_view text);

struct Rgba {
  uint8_t r = 0, g = 0, b = 0, a = 0;
  bool operator==(const Rgba&) const = default;
};

struct LogicalPoint {
  double x = 0, y = 0;
  bool operator==(const LogicalPoint&) const = default;
};

struct WindowEffects {
  std::vector<std::string> effects;
  std::optional<std::string> state;
  std::optional<double> radius;
  std::optional<Rgba> color;
  bool operator==(const WindowEffects&) const = default;
};

// Defaults are the host's defaults for a configured window.
struct WindowDefinition {
  std::string label = "main";
  bool create = true;
  WindowUrl url;
  std::optional<std::string> user_agent;
  bool drag_drop_enabled = true;
  bool center = false;
  std::optional<double> x;
  std::optional<double> y;
  double width = 800.0;
  double height = 600.0;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  std::optional<PreventOverflow> prevent_overflow;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::string title = "app";
  bool fullscreen = false;
  bool focus = true;
  bool focusable = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_bottom = false;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  std::optional<std::string> window_classname;
  std::optional<Theme> theme;
  TitleBarStyle title_bar_style = TitleBarStyle::kVisible;
  std::optional<LogicalPoint> traffic_light_position;
  bool hidden_title = false;
  bool accept_first_mouse = false;
  std::optional<std::string> tabbing_identifier;
  std::optional<std::string> additional_browser_args;
  bool shadow = true;
  std::optional<WindowEffects> window_effects;
  bool incognito = false;
  std::optional<std::string> parent;
  std::optional<std::string> proxy_url;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool use_https_scheme = false;
  std::optional<bool> devtools;
  std::optional<Rgba> background_color;
  std::optional<BackgroundThrottling> background_throttling;
  bool javascript_disabled = false;  // true turns the page's scripts off
  bool allow_link_preview = true;
  bool disable_input_accessory_view = false;
  std::optional<std::filesystem::path> data_directory;
  std::optional<std::array<uint8_t, 16>> data_store_identifier;
  ScrollBarStyle scroll_bar_style = ScrollBarStyle::kDefault;
  std::optional<std::string> activity_name;
  std::optional<std::string> created_by_activity_name;
  std::optional<std::string> requested_by_scene_identifier;
  bool general_autofill_enabled = true;

  bool operator==(const WindowDefinition&) const = default;
};

// The window "main": small, frameless, transparent, fixed in size and hidden until the setup
// hook places it.
WindowDefinition main_window_definition();

// What the host creates. Our host serves pages only from the embedded files, so a definition
// whose page is not an application path is an error.
std::expected<host::WindowConfig, std::string> to_window_config(const WindowDefinition& def);

}  // namespace zizo
