/*
 * Simulates a desktop in memory for tests. Each HeadlessWindow keeps its own state (logical size,
 * physical position, visibility, focus, delivered messages) and reports its closing to the
 * HeadlessBackend, which holds raw pointers to the open windows. The backend's event loop is a
 * mutex-guarded task queue: run() or pump() executes what post() adds, and quit() stops run().
 * Trays, shortcuts, notifications and save dialogs are recorded so tests can inspect them and
 * answer them by hand.
 */
#include "host/backend/headless/headless_backend.h"

#include <algorithm>
#include <cmath>

namespace host {

// ---------------------------------------------------------------------------------------------
// HeadlessWindow
// ---------------------------------------------------------------------------------------------

HeadlessWindow::HeadlessWindow(HeadlessBackend& backend, NativeWindowSpec spec)
    : backend_(backend), spec_(std::move(spec)) {
  // The size is kept in logical units and the position in physical units. The position keeps its
  // default value unless the config gives both x and y.
  const WindowConfig& c = spec_.config;
  size_ = {c.width, c.height};
  // The logical x and y become physical at this scale, rounded by lround. For example, x = 100 at
  // scale 1.5 gives 150.
  const double scale = scale_factor();
  if (c.x && c.y) {
    position_ = {static_cast<int32_t>(std::lround(*c.x * scale)),
                 static_cast<int32_t>(std::lround(*c.y * scale))};
  }
  title_ = c.title;
  visible_ = c.visible;
  focused_ = c.visible && c.focus;  // a window shown at creation takes focus unless told not to
  // A per-window origin hook, when one is set, takes precedence over the backend's shared local
  // origin.
  origin_ =
      backend_.origin_for_window ? backend_.origin_for_window(c.label) : backend_.local_origin();
}

std::string HeadlessWindow::origin() const { return origin_; }

// A window already closed was already removed from the backend's list. Otherwise it is removed
// here, so the list holds no pointer to a destroyed window.
HeadlessWindow::~HeadlessWindow() {
  if (!closed_) backend_.window_closed(this);
}

void HeadlessWindow::show() { visible_ = true; }
// Hiding also drops focus, and show() does not bring it back. A later focus() call is needed after
// showing.
void HeadlessWindow::hide() {
  visible_ = false;
  focused_ = false;
}
void HeadlessWindow::focus() {
  // Focus requests on a hidden window are ignored.
  if (visible_) focused_ = true;
}

std::expected<PhysicalPosition, std::string> HeadlessWindow::outer_position() const {
  if (closed_) return std::unexpected("window is closed");
  return position_;
}

std::expected<PhysicalSize, std::string> HeadlessWindow::outer_size() const {
  // Undecorated windows have no frame: the outer size is the inner size.
  auto inner = inner_size();
  // Errors from a closed window pass through unchanged.
  if (!inner || spec_.config.decorations == false) return inner;
  // Adds 28 logical pixels, scaled, to the height. For example, 800 x 600 logical at scale 2 gives
  // an outer size of 1600 x 1256.
  return PhysicalSize{inner->width,
                      inner->height + static_cast<uint32_t>(std::lround(28 * scale_factor()))};
}

std::expected<PhysicalSize, std::string> HeadlessWindow::inner_size() const {
  if (closed_) return std::unexpected("window is closed");
  const double scale = scale_factor();
  // Logical size times scale, rounded. For example, 1000 at scale 1.25 gives 1250.
  return PhysicalSize{static_cast<uint32_t>(std::lround(size_.width * scale)),
                      static_cast<uint32_t>(std::lround(size_.height * scale))};
}

double HeadlessWindow::scale_factor() const {
  // The scale of the monitor that holds the window's top-left corner, else the primary's.
  auto monitors = backend_.monitors();
  for (const Monitor& m : monitors) {
    // The bounds are half-open: a monitor at x 0 with width 1920 holds x 0 to 1919. The sums are
    // widened to int64 so that position plus size cannot overflow.
    if (position_.x >= m.position.x &&
        position_.x < m.position.x + static_cast<int64_t>(m.size.width) &&
        position_.y >= m.position.y &&
        position_.y < m.position.y + static_cast<int64_t>(m.size.height))
      return m.scale_factor;
  }
  // With no monitors configured, the scale is 1.0.
  return monitors.empty() ? 1.0 : monitors.front().scale_factor;
}

// The program's own move: not reported as a move (user_move is).
std::expected<void, std::string> HeadlessWindow::set_position(PhysicalPosition p) {
  if (closed_) return std::unexpected("window is closed");
  // Fires no moved event, and the position is not checked against any monitor.
  position_ = p;
  return {};
}

std::expected<void, std::string> HeadlessWindow::set_size(LogicalSize s) {
  if (closed_) return std::unexpected("window is closed");
  // On failure the error is returned and size_ keeps its old value.
  if (auto ok = check_window_size(s, scale_factor()); !ok) return ok;
  size_ = s;
  return {};
}

std::expected<void, std::string> HeadlessWindow::start_dragging() {
  if (closed_) return std::unexpected("window is closed");
  // Only counted, so tests can read drag_count().
  ++drags_;
  return {};
}

void HeadlessWindow::close() {
  // The guard makes close() run once: the backend is told once and destroyed fires once. The
  // window leaves the backend's list before destroyed runs, so window(label) no longer finds it
  // from inside that callback.
  if (closed_) return;
  closed_ = true;
  visible_ = false;
  backend_.window_closed(this);
  if (spec_.events.destroyed) spec_.events.destroyed();
}

void HeadlessWindow::deliver(const std::string& json_text) {
  delivered_.push_back(json_text);
  // The history is bounded. When the 4097th message arrives, the oldest is dropped. on_deliver
  // still sees every message.
  if (delivered_.size() > kKeptMessages) delivered_.pop_front();
  if (on_deliver) on_deliver(json_text);
}

std::expected<void, std::string> HeadlessWindow::show_overlay_frames(OverlayFramesShow show) {
  if (closed_) return std::unexpected(std::string("window is closed"));
  // Rejected unless the backend was set to draw overlay frames. Each accepted show replaces the
  // current frames.
  if (!backend_.draws_overlay_frames())
    return std::unexpected(std::string("this window draws no overlay frames"));
  overlay_frames_ = std::move(show);
  overlay_frames_calls_.push_back("show");
  return {};
}

void HeadlessWindow::place_overlay_frames(LogicalRect rect) {
  // Place and hide do nothing, and record nothing, while no frames are shown.
  if (!overlay_frames_) return;
  overlay_frames_->rect = rect;
  overlay_frames_calls_.push_back("place");
}

void HeadlessWindow::hide_overlay_frames() {
  if (!overlay_frames_) return;
  overlay_frames_.reset();
  overlay_frames_calls_.push_back("hide");
}

void HeadlessWindow::user_move(PhysicalPosition p) {
  if (closed_) return;
  // Moving to the same position changes nothing visible and fires no moved event.
  const bool changed = !(p == position_);
  position_ = p;
  if (changed && spec_.events.moved) spec_.events.moved(p);
}

void HeadlessWindow::user_close() {
  // Only asks: the window stays open unless the handler calls close().
  if (spec_.events.close_requested) spec_.events.close_requested();
}

// ---------------------------------------------------------------------------------------------
// HeadlessTray
// ---------------------------------------------------------------------------------------------

namespace {
// Depth-first, in pre-order, over nested submenus. With duplicate ids, the first match found wins.
MenuItemSpec* find_item(std::vector<MenuItemSpec>& items, const std::string& id) {
  for (auto& item : items) {
    if (item.id == id) return &item;
    if (auto* sub = find_item(item.items, id)) return sub;
  }
  return nullptr;
}
}  // namespace

void HeadlessTray::set_checked(const std::string& id, bool checked) {
  // Unknown ids are ignored silently.
  if (auto* item = find_item(spec_.menu, id)) item->checked = checked;
}

void HeadlessTray::set_accelerator(const std::string& id, const std::string& accelerator) {
  if (auto* item = find_item(spec_.menu, id)) item->accelerator = accelerator;
}

std::optional<bool> HeadlessTray::checked(const std::string& id) const {
  // The const_cast lets the mutable finder be reused; the item is only read.
  auto* item = find_item(const_cast<std::vector<MenuItemSpec>&>(spec_.menu), id);
  if (!item) return std::nullopt;
  return item->checked;
}

void HeadlessTray::click(int button) {
  if (!spec_.on_click) return;
  // A click is a press followed by a release of the same button.
  spec_.on_click(button, true);
  spec_.on_click(button, false);
}

void HeadlessTray::activate(const std::string& item_id) {
  auto* item = find_item(spec_.menu, item_id);
  if (!item) return;
  // Check items flip before on_menu runs, so the handler sees the new state.
  if (item->kind == MenuItemSpec::Kind::kCheck) item->checked = !item->checked;
  if (spec_.on_menu) spec_.on_menu(item_id);
}

// ---------------------------------------------------------------------------------------------
// HeadlessBackend
// ---------------------------------------------------------------------------------------------

HeadlessBackend::HeadlessBackend() {
  // One default monitor, 1920 x 1080 at scale 1 at the origin, until set_monitors replaces the
  // list.
  monitors_.push_back(Monitor{"headless-1", {0, 0}, {1920, 1080}, 1.0});
}

HeadlessBackend::~HeadlessBackend() = default;

std::expected<void, std::string> HeadlessBackend::init(const std::string&) {
  std::lock_guard lock(mutex_);
  // While fail_init is set, every init call fails. Only the first successful init records the main
  // thread.
  if (!init_error_.empty()) return std::unexpected(init_error_);
  if (main_thread_ == std::thread::id()) main_thread_ = std::this_thread::get_id();
  return {};
}

void HeadlessBackend::run(std::function<void()> ready) {
  {
    std::lock_guard lock(mutex_);
    // Resetting quit_ and ended_ lets run() be entered again after an earlier quit.
    main_thread_ = std::this_thread::get_id();
    quit_ = false;
    ended_ = false;
  }
  // Called without the lock held, so ready may post() or quit().
  ready();
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [this] { return quit_ || !queue_.empty(); });
      // Quit wins over queued work: once quit_ is set, tasks still queued are not run.
      if (quit_) break;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    // Runs without the lock, so a task may post() more work.
    task();
  }
  // What is still queued never runs. Its tasks may hold the application, which holds this
  // backend: they go now, and so does anything posted from here on.
  std::deque<std::function<void()>> left;
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
    // The swap happens under the lock. The dropped tasks are destroyed when left goes out of
    // scope, after the lock is released. Their destructors can therefore call post(), which sees
    // ended_ and drops the task.
    left.swap(queue_);
  }
}

void HeadlessBackend::quit() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  cv_.notify_all();
}

void HeadlessBackend::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (ended_) return;  // `task` goes once the lock is free
    queue_.push_back(std::move(task));
  }
  // Woken after unlocking, so the waiter can take the mutex at once.
  cv_.notify_all();
}

bool HeadlessBackend::is_main_thread() const {
  std::lock_guard lock(mutex_);
  return std::this_thread::get_id() == main_thread_;
}

void HeadlessBackend::pump() {
  {
    std::lock_guard lock(mutex_);
    main_thread_ = std::this_thread::get_id();
    // Clears ended_ so post() accepts tasks again after an earlier run() ended. quit_ is not
    // consulted here.
    ended_ = false;
  }
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      // Returns only once the queue is empty, so tasks posted by tasks run in the same pump.
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
  }
}

std::expected<std::unique_ptr<NativeWindow>, std::string> HeadlessBackend::create_window(
    NativeWindowSpec spec) {
  if (!next_window_error_.empty()) {
    // Fails exactly one creation. The message is moved out and the member cleared, so the next
    // call succeeds.
    std::string e = std::move(next_window_error_);
    next_window_error_.clear();
    return std::unexpected(e);
  }
  auto w = std::make_unique<HeadlessWindow>(*this, std::move(spec));
  // The caller owns the window. The list keeps a raw pointer until window_closed removes it.
  windows_.push_back(w.get());
  return w;
}

void HeadlessBackend::window_closed(HeadlessWindow* w) { std::erase(windows_, w); }

std::vector<Monitor> HeadlessBackend::monitors() const {
  std::lock_guard lock(mutex_);
  return monitors_;
}

void HeadlessBackend::set_monitors(std::vector<Monitor> monitors) {
  std::lock_guard lock(mutex_);
  monitors_ = std::move(monitors);
}

HeadlessWindow* HeadlessBackend::window(const std::string& label) const {
  // Returns the first open window with this label. Closed windows are gone from the list.
  for (auto* w : windows_)
    if (w->label() == label) return w;
  return nullptr;
}

std::vector<HeadlessWindow*> HeadlessBackend::windows() const { return windows_; }

std::expected<std::unique_ptr<Tray>, std::string> HeadlessBackend::create_tray(TraySpec spec) {
  // Unlike fail_next_window, this error persists, so every creation fails while it is set. tray_
  // points to the latest tray, which the caller owns.
  if (!tray_error_.empty()) return std::unexpected(tray_error_);
  auto tray = std::make_unique<HeadlessTray>(std::move(spec));
  tray_ = tray.get();
  return tray;
}

std::expected<void, std::string> HeadlessBackend::register_shortcut(
    const std::string& accelerator, const std::string& description,
    std::function<void(ShortcutState)> handler) {
  if (!shortcut_error_.empty()) return std::unexpected(shortcut_error_);
  // A second registration of the same accelerator is rejected, and the first handler stays in
  // place.
  if (shortcuts_.contains(accelerator))
    return std::unexpected("shortcut " + accelerator + " is already registered");
  shortcuts_[accelerator] = std::move(handler);
  shortcut_descriptions_[accelerator] = description;
  return {};
}

std::string HeadlessBackend::shortcut_limit(const std::string& accelerator) const {
  auto it = shortcut_keys_.find(accelerator);
  // Each entry holds a (key, limit) pair. Without an override the limit is empty and shortcut_key
  // falls back to the accelerator itself.
  return it == shortcut_keys_.end() ? std::string() : it->second.second;
}

std::string HeadlessBackend::shortcut_key(const std::string& accelerator) const {
  auto it = shortcut_keys_.find(accelerator);
  return it == shortcut_keys_.end() ? accelerator : it->second.first;
}

std::string HeadlessBackend::shortcut_description(const std::string& accelerator) const {
  auto it = shortcut_descriptions_.find(accelerator);
  return it == shortcut_descriptions_.end() ? std::string() : it->second;
}

bool HeadlessBackend::press_shortcut(const std::string& accelerator, ShortcutState state) {
  auto it = shortcuts_.find(accelerator);
  if (it == shortcuts_.end()) return false;
  // The handler runs synchronously on the calling thread.
  it->second(state);
  return true;
}

void HeadlessBackend::notify(
    NotificationSpec spec,
    std::function<void(std::expected<NotificationResponse, std::string>)> done) {
  std::unique_lock lock(mutex_);
  if (notification_error_) {
    std::string e = *notification_error_;
    // done runs after unlocking, so it may call back into the backend. Nothing is recorded for a
    // failed notify.
    lock.unlock();
    done(std::unexpected(e));
    return;
  }
  notifications_.push_back({std::move(spec), std::move(done), false});
}

size_t HeadlessBackend::notification_count() const {
  std::lock_guard lock(mutex_);
  return notifications_.size();
}

NotificationSpec HeadlessBackend::notification(size_t i) const {
  std::lock_guard lock(mutex_);
  return notifications_.at(i).spec;
}

void HeadlessBackend::answer_notification(size_t i, NotificationResponse response) {
  std::function<void(std::expected<NotificationResponse, std::string>)> done;
  {
    std::lock_guard lock(mutex_);
    // at() throws std::out_of_range for a bad index. The answered flag makes done run once; it is
    // copied and called outside the lock.
    auto& n = notifications_.at(i);
    if (n.answered) return;
    n.answered = true;
    done = n.done;
  }
  if (done) done(response);
}

void HeadlessBackend::set_notification_error(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  notification_error_ = std::move(error);
}

std::expected<void, std::string> HeadlessBackend::set_notification_sender(
    const std::string& identifier) {
  std::lock_guard lock(mutex_);
  // The call is recorded even when it then fails.
  sender_calls_.push_back(identifier);
  if (sender_error_) return std::unexpected(*sender_error_);
  return {};
}

void HeadlessBackend::fail_notification_sender(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  sender_error_ = std::move(error);
}

std::vector<std::string> HeadlessBackend::notification_sender_calls() const {
  std::lock_guard lock(mutex_);
  return sender_calls_;
}

void HeadlessBackend::save_dialog(SaveDialogOptions options,
                                  std::function<void(std::optional<std::string>)> done) {
  std::optional<std::string> answer;
  {
    std::lock_guard lock(mutex_);
    save_requests_.push_back(std::move(options));
    // Answers are taken first in, first out. With none queued, the answer is nullopt, meaning the
    // dialog was cancelled. done runs synchronously, after the lock is released.
    if (!save_answers_.empty()) {
      answer = save_answers_.front();
      save_answers_.pop_front();
    }
  }
  done(answer);
}

void HeadlessBackend::queue_save_answer(std::optional<std::string> path) {
  std::lock_guard lock(mutex_);
  save_answers_.push_back(std::move(path));
}

std::vector<SaveDialogOptions> HeadlessBackend::save_requests() const {
  std::lock_guard lock(mutex_);
  return save_requests_;
}

}  // namespace host
