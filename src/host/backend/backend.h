#pragma once
// What the operating system must offer our host. Two implementations: backend/gtk (GTK 3 and
// WebKitGTK 4.1, the program a user runs) and backend/headless (in-process, for the tests).
//
// Threads: every call here is made on the main thread (the one that called run()) unless it
// says otherwise. Callbacks from the backend arrive on the main thread.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/backend/geometry.h"
#include "host/backend/overlay_frames.h"
#include "host/backend/window_config.h"
#include "host/run/main_thread.h"

namespace host {

// ---------------------------------------------------------------------------------------------
// Web views
// ---------------------------------------------------------------------------------------------

// One answer of the private page scheme.
struct SchemeResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // Content-Type included
  std::string body;
};

// The longest bridge message the host reads, in bytes of its JSON text: far above any real
// request (an export of a long journal is a few MiB), far below what would strain memory once
// parsed. The page's transport refuses a longer one before it is sent, and a backend that can
// tell a message's length before copying it hands on only its beginning (on_unread_message).
inline constexpr std::size_t kMaxMessageBytes = std::size_t{64} << 20;
// Why a message over that bound is refused.
inline std::string message_too_large() {
  return "larger than " + std::to_string(kMaxMessageBytes >> 20) + " MiB";
}
// What of an unread message a backend copies: enough for the envelope's key, which comes first.
inline constexpr std::size_t kMessageHeadBytes = 4096;

// Implemented by the host for each window; the backend calls it on the main thread.
class WebViewDelegate {
 public:
  virtual ~WebViewDelegate() = default;
  // A request of the private scheme or of the asset scheme: `url` is the full URL as the web
  // view sent it.
  virtual SchemeResponse serve_scheme(const std::string& url) = 0;
  // A bridge message from the page. `origin` is the origin of the page that sent it
  // ("zizo://localhost" for our own page). `body` is the message's JSON text. `reply` takes the
  // answer's JSON text exactly once; it may be called later, but only on the main thread.
  virtual void on_message(const std::string& origin, std::string_view body,
                          std::function<void(std::string)> reply) = 0;
  // A bridge message the backend did not copy whole (`fault` says why: longer than
  // kMaxMessageBytes, or no text at all); `head` is its beginning. Refused with `fault` when it
  // carries the invoke key, dropped otherwise.
  virtual void on_unread_message(const std::string& origin, const std::string& head,
                                 const std::string& fault, std::function<void(std::string)> reply) {
    (void)origin, (void)head, (void)fault, (void)reply;
  }
};

// A constant RGBA image (straight alpha, rows top to bottom) that the host refers to.
struct RgbaView {
  uint32_t width = 0;
  uint32_t height = 0;
  std::span<const uint8_t> rgba;  // width * height * 4 bytes
};

// Window events the host listens to. Called on the main thread.
struct WindowEvents {
  // Moves the program did not make: the user's, or the window manager's on the user's behalf.
  // The program's own set_position, the place a shown window is put back at and the window
  // manager's placement of a window being shown are not reported.
  std::function<void(PhysicalPosition)> moved;
  std::function<void()> close_requested;  // the window stays; the host decides
  std::function<void()> destroyed;
  // The page's process ended under it (killed, crashed): what the page had set up with the host
  // is gone with it. The window loads its page again by itself.
  std::function<void()> page_lost;
};

// Frames the window draws over its page, outside the web view's frame loop.
struct OverlayFramesShow {
  std::shared_ptr<const OverlayFrames> frames;
  LogicalRect rect;             // where the frames go in the page; a frame is scaled to fill it
  bool reduced_motion = false;  // the first frame, held
  std::optional<double> frozen_at_ms;  // tests: the frame of this time, held
  // Benchmarks: when not empty, the line written to standard error for each picture of the page
  // taken under the frames.
  std::string snapshot_trace;
};

struct NativeWindowSpec {
  WindowConfig config;
  std::string page_url;     // the full URL to load, e.g. "zizo://localhost/index.html"
  std::string init_script;  // runs at document start in every page of the view, before page code
  WebViewDelegate* delegate = nullptr;  // outlives the window
  WindowEvents events;
  std::optional<RgbaView> icon;  // the window's icon; its pixels outlive the window
};

class NativeWindow {
 public:
  virtual ~NativeWindow() = default;
  // Shows the window without taking the focus; a window shown again comes back where it was
  // hidden (or where set_position put it meanwhile).
  virtual void show() = 0;
  virtual void hide() = 0;
  // Activates a visible window and gives it the keyboard focus; ignored for a hidden one.
  virtual void focus() = 0;
  virtual bool is_visible() const = 0;
  virtual std::expected<PhysicalPosition, std::string> outer_position() const = 0;
  virtual std::expected<PhysicalSize, std::string> outer_size() const = 0;
  virtual std::expected<PhysicalSize, std::string> inner_size() const = 0;
  virtual double scale_factor() const = 0;
  virtual std::expected<void, std::string> set_position(PhysicalPosition) = 0;
  // The inner size, at once, growing or shrinking, also for a window the user cannot resize;
  // an error for a size no window can take (see check_window_size).
  virtual std::expected<void, std::string> set_size(LogicalSize) = 0;
  virtual std::expected<void, std::string> start_dragging() = 0;
  virtual void toggle_maximize() = 0;
  // Destroys the native window (the host then drops it).
  virtual void close() = 0;
  // The origin this window's page is served from; a bridge call from any other origin is
  // foreign.
  virtual std::string origin() const = 0;
  // Hands one message (JSON text) to the page's `window.__ZIZO_DELIVER__` (parked in
  // `window.__ZIZO_PENDING__` until the page defines it). The text reaches the page as a string
  // argument and is parsed there; it is never pasted into evaluated script.
  virtual void deliver(const std::string& json_text) = 0;
  // Calls `done` (main thread) once every key the window had taken by the user's last pointer
  // press on the page has reached the page: true then, at once when none is on its way (or the
  // page takes keys and pointer in one order); false when that is not known within a few
  // seconds. A window whose pointer can overtake keys sends a marker key (keydown and keyup of
  // F20, which types nothing) behind them at each press of the user's, never at the page's
  // asking: the page takes every key as the user's gesture.
  virtual void when_keys_in(std::function<void(bool)> done) = 0;

  // Frames over the page: shown (replacing those shown before), moved with the page's layout,
  // taken away. They let every pointer event through to the page and cost nothing while the
  // window is hidden.
  virtual std::expected<void, std::string> show_overlay_frames(OverlayFramesShow show) = 0;
  virtual void place_overlay_frames(LogicalRect rect) = 0;
  virtual void hide_overlay_frames() = 0;
};

// ---------------------------------------------------------------------------------------------
// Tray, shortcut, notifications, dialogs, menus
// ---------------------------------------------------------------------------------------------

struct MenuItemSpec {
  enum class Kind { kNormal, kCheck, kSeparator, kSubmenu, kPredefined };
  Kind kind = Kind::kNormal;
  std::string id;
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::string accelerator;          // "CmdOrCtrl+Q" style, informational on Linux
  std::vector<MenuItemSpec> items;  // kSubmenu
};

struct TraySpec {
  std::string id;
  std::vector<uint8_t> png;  // the tray image (RGBA PNG)
  bool icon_as_template = false;
  std::string tooltip;
  std::vector<MenuItemSpec> menu;
  std::function<void(const std::string& item_id)> on_menu;
  // A click on the icon itself: button (1 left, 2 middle, 3 right) and pressed or released.
  std::function<void(int button, bool pressed)> on_click;
};

class Tray {
 public:
  virtual ~Tray() = default;
  virtual void set_checked(const std::string& item_id, bool checked) = 0;
  // The keys shown beside the item ("alt+space"); empty: none (keys that are not bound do
  // nothing, so the item must not offer them).
  virtual void set_accelerator(const std::string& item_id, const std::string& accelerator) = 0;
};

enum class ShortcutState { kPressed, kReleased };

struct NotificationSpec {
  std::string app_identifier;  // the sender identity
  std::string title;
  std::string subtitle;
  std::string body;
  bool sound = false;
};

enum class NotificationResponse { kClicked, kDismissed, kNone };

struct SaveDialogOptions {
  std::string title;
  std::string default_path;  // a file name or a full path
  struct Filter {
    std::string name;
    std::vector<std::string> extensions;
  };
  std::vector<Filter> filters;
};

// ---------------------------------------------------------------------------------------------
// The backend
// ---------------------------------------------------------------------------------------------

// The main thread's door (post, is_main_thread) is the backend's event loop:
// host/run/main_thread.h.
class Backend : public MainThread {
 public:
  virtual ~Backend() = default;

  // Prepares the toolkit; called once on the main thread before anything else.
  virtual std::expected<void, std::string> init(const std::string& app_identifier) = 0;
  // Runs the event loop on the calling thread (which becomes the main thread); `ready` runs once
  // when the loop is ready. Returns after quit().
  virtual void run(std::function<void()> ready) = 0;
  virtual void quit() = 0;

  // The origin our private scheme serves pages from ("zizo://localhost").
  virtual std::string local_origin() const = 0;

  // The page's half of the transport, run in every page before any other script: it defines
  // `window.__ZIZO_POST__(text)`, which sends one bridge message (its JSON text) to the page's
  // own window and resolves with the answer's JSON text, and it sees that native messages reach
  // `window.__ZIZO_DELIVER__` (see NativeWindow::deliver). Nothing else on the page knows how
  // messages travel.
  virtual std::string page_transport_script() const = 0;

  virtual std::expected<std::unique_ptr<NativeWindow>, std::string> create_window(
      NativeWindowSpec spec) = 0;

  // Monitors, the primary first.
  virtual std::vector<Monitor> monitors() const = 0;

  // Called before init(): `handler` runs on the main thread when the program is started again
  // while it runs (the reopen run event). A backend without such a notion never calls it.
  virtual void set_reopen_handler(std::function<void()> handler) { (void)handler; }

  // Called before init(): `handler` runs on the main thread when the program is asked to end by
  // the system rather than by itself: the application menu's Quit, or the end of the session
  // (SIGTERM, SIGINT, SIGHUP). The host then ends the run as the Quit item does.
  virtual void set_quit_handler(std::function<void()> handler) { (void)handler; }

  // Called before init(): the name the desktop shows for the program, and its icon file (empty:
  // none), for the windows' taskbar group and the notifications.
  virtual void set_display_identity(const std::string& product_name,
                                    const std::filesystem::path& icon_file) {
    (void)product_name;
    (void)icon_file;
  }

  // Called before init(): the schemes besides the private one (the asset scheme) whose requests
  // the web views hand to their delegate's serve_scheme, each secure and CORS-enabled like it.
  virtual void set_served_schemes(std::vector<std::string> schemes) { (void)schemes; }

  // Regular (taskbar entry and menu bar) or accessory (neither).
  virtual void set_activation_policy(bool regular) = 0;
  virtual void set_app_menu(const std::vector<MenuItemSpec>& menu) = 0;

  virtual std::expected<std::unique_ptr<Tray>, std::string> create_tray(TraySpec spec) = 0;
  // `accelerator` as "alt+space"; `description` says what it does, for a desktop that lists the
  // shortcuts of its programs.
  virtual std::expected<void, std::string> register_shortcut(
      const std::string& accelerator, const std::string& description,
      std::function<void(ShortcutState)> handler) = 0;
  // Where a registered shortcut cannot reach on this desktop (only while one kind of window has
  // the focus, or nowhere until the user gives it a key), in words for the user; empty when it
  // works everywhere.
  virtual std::string shortcut_limit(const std::string& /*accelerator*/) const { return {}; }
  // The keys that trigger the shortcut registered as `accelerator` ("alt+space" form): the user
  // may have given it others in the desktop's settings; empty while it has none.
  virtual std::string shortcut_key(const std::string& accelerator) const { return accelerator; }

  // Safe from any thread. Shows the notification and calls `done` (on any thread) with the
  // user's response, or with an error when the notification service cannot be reached.
  virtual void notify(
      NotificationSpec spec,
      std::function<void(std::expected<NotificationResponse, std::string>)> done) = 0;
  // Safe from any thread. Makes this process's notifications come from the application
  // `identifier` for the rest of the run. A freedesktop notification service takes the sender
  // from each notification (NotificationSpec::app_identifier), so there the identifier only has
  // to name an application.
  virtual std::expected<void, std::string> set_notification_sender(const std::string& identifier) {
    if (identifier.empty()) return std::unexpected(std::string("no application identifier"));
    return {};
  }

  // Shows the save dialog; `done` gets the chosen path, or nothing when cancelled.
  virtual void save_dialog(SaveDialogOptions options,
                           std::function<void(std::optional<std::string>)> done) = 0;
};

}  // namespace host
