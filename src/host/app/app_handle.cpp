// AppHandle of host/app/app.h.
#include <limits>

#include "host/app/app.h"
#include "host/app/app_core.h"

namespace host {

// Each accessor reads the shared core directly, with no hop to the main thread, and returns
// references into it that stay valid while the core lives.
const std::string& AppHandle::identifier() const { return core_->context.identifier; }
const std::string& AppHandle::product_name() const { return core_->context.product_name; }
const std::string& AppHandle::version() const { return core_->context.version; }

// A missing or non-object entry yields a function-local static empty object, so the returned
// reference is never dangling.
const json::object& AppHandle::plugin_config(const std::string& plugin) const {
  static const json::object kEmpty;
  const json::value* v = core_->context.plugins.if_contains(plugin);
  return v && v->is_object() ? v->as_object() : kEmpty;
}

const std::string& AppHandle::description() const { return core_->context.description; }
const std::filesystem::path& AppHandle::executable() const { return core_->executable; }
const std::filesystem::path& AppHandle::icon_file() const { return core_->icon_file; }

StateRegistry& AppHandle::states() const { return *core_->states; }
const PathResolver& AppHandle::path() const { return *core_->paths; }
WorkerPool& AppHandle::workers() const { return *core_->workers; }
BlockingPool& AppHandle::blocking() const { return *core_->blocking; }
Backend& AppHandle::backend() const { return *core_->backend_; }

// windows is main-thread only, so the lookup runs there; capturing by reference is fine because
// the call waits. With no match the result is an empty Window.
Window AppHandle::get_window(const std::string& label) const {
  return host::run_on_main_and_wait(*core_->backend_, [&] { return core_->find_window(label); });
}

// Returns a copy of the list, taken on the main thread.
std::vector<Window> AppHandle::windows() const {
  return host::run_on_main_and_wait(*core_->backend_, [&] { return core_->windows; });
}

std::expected<Window, std::string> AppHandle::create_window(const WindowConfig& config) const {
  return host::run_on_main_and_wait(*core_->backend_, [&]() -> std::expected<Window, std::string> {
    return core_->create_window(config);
  });
}

// The core pointer, event and payload are copied into the task because run_on_main may run it
// after this call has returned.
void AppHandle::emit(const std::string& event, const json::value& payload) const {
  auto core = core_;
  run_on_main([core, event, payload] {
    auto windows = core->windows;  // a handler may open or close windows
    for (const Window& w : windows) w.emit(event, payload);
  });
}

void AppHandle::run_on_main(std::function<void()> task) const {
  host::run_on_main(*core_->backend_, std::move(task));
}

void AppHandle::post(std::function<void()> task) const { core_->backend_->post(std::move(task)); }
bool AppHandle::on_main_thread() const { return core_->backend_->is_main_thread(); }

std::vector<Monitor> AppHandle::monitors() const {
  return host::run_on_main_and_wait(*core_->backend_, [&] { return core_->backend_->monitors(); });
}

// The backend lists the primary monitor first, so front() is it; with no monitors the result is
// nullopt.
std::optional<Monitor> AppHandle::primary_monitor() const {
  auto all = monitors();
  if (all.empty()) return std::nullopt;
  return all.front();
}

// Edges are widened to 64 bits so position plus size cannot overflow; left and top are inclusive,
// right and bottom exclusive. Example: a monitor at x 1920, width 1920 holds x 3839 but not 3840,
// which falls to the next monitor or to nullopt.
std::optional<Monitor> AppHandle::monitor_from_point(int32_t x, int32_t y) const {
  for (const Monitor& m : monitors()) {
    const int64_t left = m.position.x, top = m.position.y;
    const int64_t right = left + m.size.width, bottom = top + m.size.height;
    if (x >= left && x < right && y >= top && y < bottom) return m;
  }
  return std::nullopt;
}

void AppHandle::set_activation_policy(bool regular) const {
  auto core = core_;
  run_on_main([core, regular] { core->backend_->set_activation_policy(regular); });
}

// The code is passed explicitly, so request_exit ignores a run handler's prevent_exit for this
// request.
void AppHandle::exit(int code) const {
  auto core = core_;
  run_on_main([core, code] { core->request_exit(code); });
}

// restart_requested is set before request_exit runs; the explicit maximum int32 code likewise
// cannot be prevented.
void AppHandle::restart() const {
  auto core = core_;
  run_on_main([core] {
    core->restart_requested = true;
    core->request_exit(std::numeric_limits<int32_t>::max());
  });
}

Plugin* AppHandle::plugin(const std::string& name) const { return core_->find_plugin(name); }

// Dies off the main thread; a null plug-in or a taken name is an error. setup() runs before the
// push, so a plug-in whose setup fails is never registered and its error is prefixed with its
// name.
std::expected<void, std::string> AppHandle::add_plugin(std::unique_ptr<Plugin> plugin) const {
  if (!on_main_thread()) fatal("plug-ins are added on the main thread");
  if (!plugin) return std::unexpected("no plug-in");
  const std::string name = plugin->name();
  if (this->plugin(name)) return std::unexpected("plug-in `" + name + "` is already registered");
  AppHandle self(core_);
  if (auto ok = plugin->setup(self); !ok) return std::unexpected(name + ": " + ok.error());
  core_->plugins.push_back(std::move(plugin));
  return {};
}

}  // namespace host
