#pragma once
// What the host needs to create a window: the fields of a window definition that it acts on.
#include <optional>
#include <string>

namespace host {

struct WindowConfig {
  std::string label = "main";
  bool create = true;              // created by the host when the loop is ready
  std::string url = "index.html";  // a page of the private scheme
  std::string title;
  double width = 800;  // inner size, logical pixels
  double height = 600;
  std::optional<double> x;  // position, logical pixels
  std::optional<double> y;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  bool center = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool fullscreen = false;
  bool focus = true;
  bool focusable = true;  // false: the window never takes keyboard focus
  bool transparent = false;
  // The corner radius of what a transparent page draws (logical pixels; 0: square). A screen
  // that shows no transparency gets a window of that shape.
  double corner_radius = 0;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool visible_on_all_workspaces = false;
  bool skip_taskbar = false;
  bool shadow = true;
  bool drag_drop = true;
  bool zoom_hotkeys = false;
  bool devtools = false;
  std::optional<std::string> user_agent;  // none: the web view's own
  bool incognito = false;                 // true: the web view keeps no data between runs
};

}  // namespace host
