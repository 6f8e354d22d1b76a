#pragma once
// The headless backend: an in-process, deterministic desktop for the tests. Virtual monitors
// with bounds and scale, windows with geometry and visibility, a tray and menu that tests can
// click, a shortcut they can press, notifications they can click or dismiss, and save-dialog
// answers they set. The event loop is a plain task queue on the thread that calls run().
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "host/backend/backend.h"

namespace host {

class HeadlessWindow final : public NativeWindow {
 public:
  explicit HeadlessWindow(class HeadlessBackend& backend, NativeWindowSpec spec);
  ~HeadlessWindow() override;

  void show() override;
  void hide() override;
  void focus() override;
  bool is_visible() const override { return visible_; }
  std::expected<PhysicalPosition, std::string> outer_position() const override;
  std::expected<PhysicalSize, std::string> outer_size() const override;
  std::expected<PhysicalSize, std::string> inner_size() const override;
  double scale_factor() const override;
  std::expected<void, std::string> set_position(PhysicalPosition) override;
  std::expected<void, std::string> set_size(LogicalSize) override;
  std::expected<void, std::string> start_dragging() override;
  void toggle_maximize() override { maximized_ = !maximized_; }
  void close() override;
  void deliver(const std::string& json_text) override;
  std::string origin() const override;
  std::expected<void, std::string> show_overlay_frames(OverlayFramesShow show) override;
  void place_overlay_frames(LogicalRect rect) override;
  void hide_overlay_frames() override;
  // Keys and pointer in one order: counted, and answered at once.
  void when_keys_in(std::function<void(bool)> done) override {
    ++keys_in_asks_;
    done(true);
  }

  // --- test controls (main thread) ---
  const std::string& label() const { return spec_.config.label; }
  const NativeWindowSpec& spec() const { return spec_; }
  bool focused() const { return focused_; }
  bool maximized() const { return maximized_; }
  int drag_count() const { return drags_; }
  int keys_in_asks() const { return keys_in_asks_; }
  const std::string& title() const { return title_; }
  // Moves the window as the user would (fires the moved event).
  void user_move(PhysicalPosition p);
  // The user clicks the close button.
  void user_close();
  // The page's process ends under it (killed, crashed).
  void page_process_ended() {
    if (spec_.events.page_lost) spec_.events.page_lost();
  }
  // The last kKeptMessages messages delivered to the page, oldest first; older ones are dropped,
  // so a long run (the e2e host's) does not keep every answer it ever sent.
  static constexpr size_t kKeptMessages = 4096;
  const std::deque<std::string>& delivered() const { return delivered_; }
  // The frames the window draws now, if any, and the calls for them in order ("show", "place",
  // "hide").
  const std::optional<OverlayFramesShow>& overlay_frames() const { return overlay_frames_; }
  const std::vector<std::string>& overlay_frames_calls() const { return overlay_frames_calls_; }
  // Called for every delivered message (the e2e test host forwards them to Chromium).
  std::function<void(const std::string&)> on_deliver;
  // A page request: as the web view would hand it to the host.
  SchemeResponse request(const std::string& url) { return spec_.delegate->serve_scheme(url); }
  void message(const std::string& origin, const std::string& body,
               std::function<void(std::string)> reply) {
    spec_.delegate->on_message(origin, body, std::move(reply));
  }

 private:
  HeadlessBackend& backend_;
  NativeWindowSpec spec_;
  PhysicalPosition position_;
  LogicalSize size_;
  bool visible_ = false;
  bool focused_ = false;
  bool maximized_ = false;
  bool closed_ = false;
  int drags_ = 0;
  int keys_in_asks_ = 0;
  std::string title_;
  std::string origin_;
  std::deque<std::string> delivered_;
  std::optional<OverlayFramesShow> overlay_frames_;
  std::vector<std::string> overlay_frames_calls_;
};

class HeadlessTray final : public Tray {
 public:
  explicit HeadlessTray(TraySpec spec) : spec_(std::move(spec)) {}
  void set_checked(const std::string& id, bool checked) override;
  void set_accelerator(const std::string& id, const std::string& accelerator) override;
  const TraySpec& spec() const { return spec_; }
  std::optional<bool> checked(const std::string& id) const;
  void click(int button);                     // press and release on the icon
  void activate(const std::string& item_id);  // a menu item chosen

 private:
  TraySpec spec_;
};

class HeadlessBackend final : public Backend {
 public:
  HeadlessBackend();
  ~HeadlessBackend() override;

  std::expected<void, std::string> init(const std::string& app_identifier) override;
  void run(std::function<void()> ready) override;
  void quit() override;
  void post(std::function<void()> task) override;
  bool is_main_thread() const override;
  std::string local_origin() const override { return origin_; }
  std::string page_transport_script() const override { return page_transport_; }
  std::expected<std::unique_ptr<NativeWindow>, std::string> create_window(
      NativeWindowSpec spec) override;
  std::vector<Monitor> monitors() const override;
  void set_activation_policy(bool regular) override { activation_regular_ = regular; }
  void set_app_menu(const std::vector<MenuItemSpec>& menu) override { app_menu_ = menu; }
  void set_quit_handler(std::function<void()> handler) override {
    quit_handler_ = std::move(handler);
  }
  std::expected<std::unique_ptr<Tray>, std::string> create_tray(TraySpec spec) override;
  std::expected<void, std::string> register_shortcut(
      const std::string& accelerator, const std::string& description,
      std::function<void(ShortcutState)> handler) override;
  std::string shortcut_limit(const std::string& accelerator) const override;
  std::string shortcut_key(const std::string& accelerator) const override;
  void notify(NotificationSpec spec,
              std::function<void(std::expected<NotificationResponse, std::string>)> done) override;
  void save_dialog(SaveDialogOptions options,
                   std::function<void(std::optional<std::string>)> done) override;

  // --- test controls ---
  // Any thread:
  void set_monitors(std::vector<Monitor> monitors);
  void set_local_origin(std::string origin) { origin_ = std::move(origin); }
  // Before run(): the page transport of the windows (see page_transport_script). The e2e test
  // host serves the pages to a browser and gives them its own; by default every post fails, as
  // nothing carries it.
  void set_page_transport_script(std::string script) { page_transport_ = std::move(script); }
  // Gives each window an origin of its own (the e2e test host serves each window on its own
  // address); called on the main thread when a window is created.
  std::function<std::string(const std::string& label)> origin_for_window;
  // Runs the queued tasks on the calling thread, which becomes the main thread while it runs.
  // For tests that drive the loop themselves.
  void pump();
  // Main thread:
  HeadlessWindow* window(const std::string& label) const;
  std::vector<HeadlessWindow*> windows() const;
  HeadlessTray* tray() const { return tray_; }
  bool press_shortcut(const std::string& accelerator, ShortcutState state);
  std::optional<bool> activation_regular() const { return activation_regular_; }
  const std::vector<MenuItemSpec>& app_menu() const { return app_menu_; }
  // The user chooses the application menu's Quit item.
  void choose_app_menu_quit() {
    if (quit_handler_) quit_handler_();
  }
  // Whether windows draw frames over their pages themselves (show_overlay_frames accepts them);
  // off by default, as a page in a browser (the e2e test host) has nobody to draw them and draws
  // its own.
  void set_draws_overlay_frames(bool on) { draws_overlay_frames_ = on; }
  bool draws_overlay_frames() const { return draws_overlay_frames_; }
  void fail_init(std::string error) { init_error_ = std::move(error); }
  void fail_next_window(std::string error) { next_window_error_ = std::move(error); }
  void fail_tray(std::string error) { tray_error_ = std::move(error); }
  void fail_shortcuts(std::string error) { shortcut_error_ = std::move(error); }
  // Before run(): the desktop lets the shortcuts registered as `accelerator` be triggered by
  // `key` instead (empty: by no key, and `limit` says so), as a desktop whose settings give its
  // programs' shortcuts keys of the user's does.
  void set_shortcut_key(const std::string& accelerator, std::string key, std::string limit = {}) {
    shortcut_keys_[accelerator] = {std::move(key), std::move(limit)};
  }
  // What the shortcut registered as `accelerator` was said to do; empty when not registered.
  std::string shortcut_description(const std::string& accelerator) const;

  // Notifications (any thread).
  struct Shown {
    NotificationSpec spec;
    std::function<void(std::expected<NotificationResponse, std::string>)> done;
    bool answered = false;
  };
  size_t notification_count() const;
  NotificationSpec notification(size_t i) const;
  void answer_notification(size_t i, NotificationResponse response);
  // While set, notify() answers this error at once (no notification service).
  void set_notification_error(std::optional<std::string> error);
  std::expected<void, std::string> set_notification_sender(const std::string& identifier) override;
  // While set, set_notification_sender() answers this error.
  void fail_notification_sender(std::optional<std::string> error);
  // The identifiers set_notification_sender() was called with, in order.
  std::vector<std::string> notification_sender_calls() const;

  // Save dialog answers, taken in order; with none queued the dialog is cancelled.
  void queue_save_answer(std::optional<std::string> path);
  std::vector<SaveDialogOptions> save_requests() const;

  void window_closed(HeadlessWindow* w);

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool quit_ = false;
  bool ended_ = false;  // run() has returned: posted tasks are dropped, never run
  std::thread::id main_thread_;
  std::string origin_ = "zizo://localhost";
  std::string page_transport_ =
      "Object.defineProperty(window,'__ZIZO_POST__',{value:()=>Promise.reject("
      "'no transport to the shell'),configurable:false,writable:false});";
  std::vector<Monitor> monitors_;
  std::vector<HeadlessWindow*> windows_;
  HeadlessTray* tray_ = nullptr;
  std::map<std::string, std::function<void(ShortcutState)>> shortcuts_;
  std::map<std::string, std::string> shortcut_descriptions_;
  std::map<std::string, std::pair<std::string, std::string>> shortcut_keys_;  // key, limit
  std::optional<bool> activation_regular_;
  std::vector<MenuItemSpec> app_menu_;
  std::function<void()> quit_handler_;
  bool draws_overlay_frames_ = false;
  std::string init_error_;
  std::string next_window_error_;
  std::string tray_error_;
  std::string shortcut_error_;
  std::vector<Shown> notifications_;
  std::optional<std::string> notification_error_;
  std::optional<std::string> sender_error_;
  std::vector<std::string> sender_calls_;
  std::deque<std::optional<std::string>> save_answers_;
  std::vector<SaveDialogOptions> save_requests_;
};

}  // namespace host
