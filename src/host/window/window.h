#pragma once
// A window of the application, as the program and the plug-ins hold it.
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "host/backend/backend.h"
#include "host/backend/geometry.h"
#include "host/base/json.h"

namespace host {

class WindowHost;
class WindowSite;

// Copyable handle. Setters are safe from any thread (carried to the main thread in order);
// getters, and the calls that answer whether the window took them (set_size, start_dragging),
// run on the main thread, or wait for it from another thread.
class Window {
 public:
  Window() = default;
  const std::string& label() const;
  bool valid() const { return static_cast<bool>(host_); }
  explicit operator bool() const { return valid(); }

  void show() const;
  void hide() const;
  void set_focus() const;
  void set_position(PhysicalPosition) const;
  void toggle_maximize() const;
  void close() const;
  // An error for a size no window can take.
  std::expected<void, std::string> set_size(LogicalSize) const;
  // Moves the window with the pointer while the press that asked for it lasts.
  std::expected<void, std::string> start_dragging() const;
  bool is_visible() const;
  std::expected<PhysicalPosition, std::string> outer_position() const;
  std::expected<PhysicalSize, std::string> outer_size() const;
  std::expected<PhysicalSize, std::string> inner_size() const;
  std::expected<double, std::string> scale_factor() const;
  // Frames drawn by the window over its page (NativeWindow::show_overlay_frames).
  // show_overlay_frames answers whether the window took them; place and hide are carried in order.
  std::expected<void, std::string> show_overlay_frames(OverlayFramesShow show) const;
  void place_overlay_frames(LogicalRect rect) const;
  void hide_overlay_frames() const;
  // Whether the keys taken by the user's last press have reached the page
  // (NativeWindow::when_keys_in); `done` runs on the main thread, false when the window is gone.
  void when_keys_in(std::function<void(bool)> done) const;
  // Emits an event to this window's page only.
  void emit(const std::string& event, const json::value& payload) const;
  // Window events: called on the main thread.
  void on_moved(std::function<void(PhysicalPosition)> handler) const;
  void on_close_requested(std::function<void(bool& prevent_close)> handler) const;

  // For the host and backends: the object behind the handle.
  explicit Window(std::shared_ptr<WindowHost> host) : host_(std::move(host)) {}
  WindowHost* host() const { return host_.get(); }
  // For the application that owns the window, on the main thread: whether its page listens for
  // `event`.
  bool has_listener(const std::string& event) const;

 private:
  std::shared_ptr<WindowHost> host_;
};

// Opens a window with a web view for `site` (main thread).
std::expected<Window, std::string> open_window(std::weak_ptr<WindowSite> site,
                                               const WindowConfig& config);

}  // namespace host
