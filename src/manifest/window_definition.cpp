/*
 * Parses the text forms of the window enums, builds the program's main window definition and
 * converts a definition to the host's window config. Title-bar style and theme compare without
 * regard to case and fall back to a default; scroll-bar style and throttling need the exact text
 * and fail otherwise.
 */
#include "manifest/window_definition.h"

#include <algorithm>
#include <cctype>

namespace zizo {
namespace {

// Compares byte by byte after lowering each ASCII letter; texts of different length never match.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

TitleBarStyle parse_title_bar_style(std::string_view text) {
  if (equals_ignoring_case(text, "transparent")) return TitleBarStyle::kTransparent;
  if (equals_ignoring_case(text, "overlay")) return TitleBarStyle::kOverlay;
  return TitleBarStyle::kVisible;
}

Theme parse_theme(std::string_view text) {
  // "DARK" gives dark; any other text, the empty one included, gives light.
  return equals_ignoring_case(text, "dark") ? Theme::kDark : Theme::kLight;
}

std::expected<ScrollBarStyle, std::string> parse_scroll_bar_style(std::string_view text) {
  // Exact spelling: "FluentOverlay" is refused.
  if (text == "default") return ScrollBarStyle::kDefault;
  if (text == "fluentOverlay") return ScrollBarStyle::kFluentOverlay;
  return std::unexpected("unknown scroll-bar style `" + std::string(text) + "`");
}

std::expected<BackgroundThrottling, std::string> parse_background_throttling(
    std::string_view text) {
  if (text == "disabled") return BackgroundThrottling::kDisabled;
  if (text == "suspend") return BackgroundThrottling::kSuspend;
  if (text == "throttle") return BackgroundThrottling::kThrottle;
  return std::unexpected("unknown background throttling `" + std::string(text) + "`");
}

// Starts from the struct's defaults, so the label "main", the page "index.html" and creation stay
// as declared there.
WindowDefinition main_window_definition() {
  WindowDefinition def;
  def.title = "Quelto Zizo Rerired";
  def.width = 350.0;
  def.height = 310.0;
  def.resizable = false;
  def.transparent = true;
  def.visible = false;
  def.decorations = false;
  return def;
}

std::expected<host::WindowConfig, std::string> to_window_config(const WindowDefinition& def) {
  // External and custom-protocol URLs fail before any field is copied; the error names the window
  // by its label.
  if (def.url.kind != WindowUrl::Kind::kApp)
    return std::unexpected("window `" + def.label +
                           "`: only pages of the application can be shown");
  // Fields not copied below, such as theme, window_effects or prevent_overflow, do not reach the
  // host.
  host::WindowConfig c;
  c.label = def.label;
  c.create = def.create;
  c.url = def.url.value;
  c.title = def.title;
  c.width = def.width;
  c.height = def.height;
  c.x = def.x;
  c.y = def.y;
  c.min_width = def.min_width;
  c.min_height = def.min_height;
  c.max_width = def.max_width;
  c.max_height = def.max_height;
  c.center = def.center;
  c.resizable = def.resizable;
  c.maximizable = def.maximizable;
  c.minimizable = def.minimizable;
  c.closable = def.closable;
  c.fullscreen = def.fullscreen;
  c.focus = def.focus;
  c.focusable = def.focusable;
  c.transparent = def.transparent;
  // The page's card (#app) is rounded by 16px all round and fills the window.
  c.corner_radius = def.transparent ? 16 : 0;
  c.maximized = def.maximized;
  c.visible = def.visible;
  c.decorations = def.decorations;
  c.always_on_top = def.always_on_top;
  c.always_on_bottom = def.always_on_bottom;
  c.visible_on_all_workspaces = def.visible_on_all_workspaces;
  c.skip_taskbar = def.skip_taskbar;
  c.shadow = def.shadow;
  c.drag_drop = def.drag_drop_enabled;
  c.zoom_hotkeys = def.zoom_hotkeys_enabled;
  // An unset devtools flag means devtools off.
  c.devtools = def.devtools.value_or(false);
  c.user_agent = def.user_agent;
  c.incognito = def.incognito;
  return c;
}

}  // namespace zizo
