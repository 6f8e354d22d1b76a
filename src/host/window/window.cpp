/*
 * Implements the Window handle by carrying each call to the native window onto the main thread
 * through on_native. Calls without a result are queued and return at once. Calls with a result
 * block until the main thread answers, or give window_gone when the handle is empty or there is no
 * native window. Event handlers and listener queries go straight to the WindowHost.
 */
#include "host/window/window.h"

#include <type_traits>

#include "host/run/main_thread.h"
#include "host/window/window_host.h"

namespace host {
namespace {

template <class R>
R window_gone() {
  // A bool result, as from is_visible, reads a missing window as false; every other result type is
  // an expected that carries the error text.
  if constexpr (std::is_same_v<R, bool>) {
    return false;
  } else {
    return std::unexpected("window is gone");
  }
}

// Runs `task` with the native window on the main thread. A task whose result is R = void is
// carried there in order (at once when already there) and the caller goes on; otherwise the
// caller waits for the result, which is window_gone<R>() when the window is not there.
template <class R = void, class F>
R on_native(const std::shared_ptr<WindowHost>& host, F task) {
  if constexpr (std::is_void_v<R>) {
    // An empty handle, or a site that is gone, drops the task without effect.
    if (!host) return;
    auto site = host->site();
    if (!site) return;
    auto run = [host, task = std::move(task)]() mutable {
      // native() is read when the task runs, not when it was posted; if it is null then, the task
      // does nothing.
      if (NativeWindow* native = host->native()) task(*native);
    };
    // A window still opening takes the task once it is there.
    if (host->native()) {
      run_on_main(site->backend(), std::move(run));
    } else {
      site->backend().post(std::move(run));
    }
  } else {
    if (!host) return window_gone<R>();
    // task and host are captured by reference; the caller waits for the result, so both outlive
    // the call.
    auto with_native = [&]() -> R {
      NativeWindow* native = host->native();
      return native ? R(task(*native)) : window_gone<R>();
    };
    auto site = host->site();
    // Without a site there is no main-thread queue to wait on, so the task runs on the calling
    // thread.
    if (!site) return with_native();
    return run_on_main_and_wait(site->backend(), with_native);
  }
}

using Result = std::expected<void, std::string>;

}  // namespace

const std::string& Window::label() const {
  static const std::string kNone;
  return host_ ? host_->label() : kNone;
}

void Window::show() const {
  on_native(host_, [](NativeWindow& n) { n.show(); });
}
void Window::hide() const {
  on_native(host_, [](NativeWindow& n) { n.hide(); });
}
void Window::set_focus() const {
  on_native(host_, [](NativeWindow& n) { n.focus(); });
}
void Window::set_position(PhysicalPosition p) const {
  on_native(host_, [p](NativeWindow& n) { (void)n.set_position(p); });
}
void Window::toggle_maximize() const {
  on_native(host_, [](NativeWindow& n) { n.toggle_maximize(); });
}
void Window::close() const {
  on_native(host_, [](NativeWindow& n) { n.close(); });
}

Result Window::set_size(LogicalSize s) const {
  return on_native<Result>(host_, [s](NativeWindow& n) { return n.set_size(s); });
}
Result Window::start_dragging() const {
  return on_native<Result>(host_, [](NativeWindow& n) { return n.start_dragging(); });
}

Result Window::show_overlay_frames(OverlayFramesShow show) const {
  // show is captured by reference and moved from inside the task; this relies on the caller
  // waiting for the result while show is still in scope.
  return on_native<Result>(
      host_, [&show](NativeWindow& n) { return n.show_overlay_frames(std::move(show)); });
}
void Window::place_overlay_frames(LogicalRect rect) const {
  on_native(host_, [rect](NativeWindow& n) { n.place_overlay_frames(rect); });
}
void Window::hide_overlay_frames() const {
  on_native(host_, [](NativeWindow& n) { n.hide_overlay_frames(); });
}

void Window::when_keys_in(std::function<void(bool)> done) const {
  // With no host or no site, done(false) runs at once on the calling thread, before anything is
  // carried to the main thread.
  if (!host_ || !host_->site()) return done(false);
  on_native(host_,
            [done = std::move(done)](NativeWindow& n) mutable { n.when_keys_in(std::move(done)); });
}

bool Window::is_visible() const {
  return on_native<bool>(host_, [](NativeWindow& n) { return n.is_visible(); });
}
std::expected<PhysicalPosition, std::string> Window::outer_position() const {
  return on_native<std::expected<PhysicalPosition, std::string>>(
      host_, [](NativeWindow& n) { return n.outer_position(); });
}
std::expected<PhysicalSize, std::string> Window::outer_size() const {
  return on_native<std::expected<PhysicalSize, std::string>>(
      host_, [](NativeWindow& n) { return n.outer_size(); });
}
std::expected<PhysicalSize, std::string> Window::inner_size() const {
  return on_native<std::expected<PhysicalSize, std::string>>(
      host_, [](NativeWindow& n) { return n.inner_size(); });
}
std::expected<double, std::string> Window::scale_factor() const {
  return on_native<std::expected<double, std::string>>(
      host_, [](NativeWindow& n) { return n.scale_factor(); });
}

void Window::emit(const std::string& event, const json::value& payload) const {
  if (!host_) return;
  // The lambda copies the host pointer, the event and the payload so they live until the main
  // thread runs it.
  auto h = host_;
  if (auto site = h->site())
    run_on_main(site->backend(), [h, event, payload] { h->emit(event, payload); });
}

bool Window::has_listener(const std::string& event) const {
  // Reads the host's listeners directly, without carrying the call to the main thread.
  return host_ && host_->has_listener(event);
}

std::expected<Window, std::string> open_window(std::weak_ptr<WindowSite> site,
                                               const WindowConfig& config) {
  // open() uses weak_from_this, so the host must already be owned by a shared_ptr when open is
  // called.
  auto host = std::make_shared<WindowHost>(std::move(site), config);
  if (auto ok = host->open(); !ok) return std::unexpected(ok.error());
  return Window(std::move(host));
}

void Window::on_moved(std::function<void(PhysicalPosition)> handler) const {
  // Handlers are appended with no lock; the host's moved callback walks this same vector when the
  // window moves.
  if (host_) host_->moved_handlers.push_back(std::move(handler));
}

void Window::on_close_requested(std::function<void(bool&)> handler) const {
  if (host_) host_->close_handlers.push_back(std::move(handler));
}

}  // namespace host
