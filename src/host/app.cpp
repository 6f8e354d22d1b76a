/*
 * Implements the application's shared core, its copyable handle and its builder. AppBuilder::build
 * fills one AppCore owned by a shared_ptr, hooks the backend's reopen and quit callbacks to it
 * through weak pointers, and runs each plug-in's setup. App::run_returning hands the backend loop
 * a start task that creates the configured windows, runs the setup hook and emits the ready event.
 * Handles share that one core and send window, monitor and exit work to the main thread. An exit
 * goes through request_exit or terminate, then end_run, which waits for listening pages to settle,
 * bounded by a timer thread, before finish_exit quits the loop; the exit event, reverse-order
 * plug-in shutdown and an optional restart follow.
 */
#include "host/app.h"

#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

#include "host/app_core.h"
#include "host/app_menu.h"
#include "host/core_plugins.h"
#include "host/restart.h"
#include "host/window_host.h"

namespace host {
namespace {

// Takes 16 bytes from the kernel's random source and writes each as two lowercase hex digits, high
// nibble first, giving a 32-character key; a byte 0xa7 becomes "a7". A short or failed read stops
// the program through fatal.
std::string random_key() {
  unsigned char bytes[16];
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes))
    fatal("failed to read random bytes for the invoke key");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

// Reads the /proc/self/exe link. On error the path is empty, which build treats as no known
// executable, so no default resource directory is derived.
std::filesystem::path running_executable() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : p;
}

// The bundle lists its icons smallest first; the last PNG of them that is there.
std::filesystem::path largest_png_icon(const std::filesystem::path& resources,
                                       const std::vector<std::string>& icons) {
  if (resources.empty()) return {};
  // Walking from the back gives the largest candidate first; an entry that is not a .png or not a
  // regular file is skipped, so icons {a.png, b.icns} yield a.png.
  for (auto it = icons.rbegin(); it != icons.rend(); ++it) {
    const std::filesystem::path file = resources / *it;
    // The error_code overload makes a missing or unreadable file count as absent instead of
    // throwing.
    std::error_code ec;
    if (file.extension() == ".png" && std::filesystem::is_regular_file(file, ec)) return file;
  }
  return {};
}

// The command line holds NUL-separated arguments; the first, the program path, is dropped.
// "app\0--x\0y\0" gives {"--x", "y"}, and an unreadable file gives an empty list.
std::vector<std::string> own_arguments() {
  std::vector<std::string> args;
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string arg;
  bool first = true;
  while (std::getline(in, arg, '\0')) {
    if (!first) args.push_back(arg);
    first = false;
  }
  return args;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// AppCore
// ---------------------------------------------------------------------------------------------

std::shared_ptr<WindowHost> AppCore::find_window(const std::string& label) const {
  // Labels are unique because create_window refuses a duplicate, so the first match is the only
  // one.
  for (const auto& w : windows)
    if (w->label() == label) return w;
  return nullptr;
}

std::expected<std::shared_ptr<WindowHost>, std::string> AppCore::create_window(
    const WindowConfig& config) {
  // Duplicate labels are refused before any window is opened.
  if (find_window(config.label))
    return std::unexpected("a webview with label `" + config.label + "` already exists");
  // weak_from_this needs the core to be owned by a shared_ptr, which build ensures.
  auto host = std::make_shared<WindowHost>(weak_from_this(), config);
  // A window that fails to open is never recorded, so find_window and windows() never see it.
  if (auto ok = host->open(); !ok) return std::unexpected(ok.error());
  windows.push_back(host);
  return host;
}

void AppCore::remove_window(const WindowHost* host) {
  // Matches by address; a host not in the list leaves it unchanged.
  std::erase_if(windows, [host](const auto& w) { return w.get() == host; });
}

// Without a handler the event is dropped, so prevent_exit stays false and exit requests go
// through.
void AppCore::emit_run_event(RunEvent& event) {
  if (run_handler) {
    AppHandle handle(shared_from_this());
    run_handler(handle, event);
  }
}

void AppCore::request_exit(std::optional<int> code) {
  // Once an exit is under way, later requests do nothing.
  if (exiting) return;
  bool prevent = false;
  RunEvent event;
  event.kind = RunEventKind::kExitRequested;
  event.exit_code = code;
  // The handler may set prevent through this pointer; it points into this frame and is valid only
  // during the call.
  event.prevent_exit = &prevent;
  emit_run_event(event);
  // Only a request without an explicit code may be kept from ending the run.
  if (prevent && !code) return;
  // A request without a code, such as the last window closing, ends with 0.
  end_run(code.value_or(0));
}

// Skips the exit-requested event entirely, so the run handler cannot prevent it; the backend's
// quit callback leads here.
void AppCore::terminate() {
  if (exiting) return;
  end_run(0);
}

// Wakes, or ends, the thread that ends the run should a page not settle in time. The thread
// touches the application only under `mutex` and only while `done` is false; the run cannot end
// before `done` is set, so the application outlives every touch.
struct ExitTimer {
  std::mutex mutex;
  std::condition_variable wake;
  bool done = false;
};

void AppCore::end_run(int code) {
  // Setting exiting first makes later exit requests return early and lets page_settled start
  // counting.
  exiting = true;
  exit_code = code;
  // What the user typed or pressed a moment ago is still in the page: each page that listens
  // stores it, and the loop keeps running meanwhile so that its statements are answered.
  for (const auto& w : windows) {
    if (!w->has_listener(std::string(kExitRequestedEvent))) continue;
    // Each listening page is recorded by label; page_settled removes it when that page reports it
    // has settled.
    unsettled_pages.insert(w->label());
    w->emit(std::string(kExitRequestedEvent), nullptr);
  }
  // With no listening page the loop quits at once and no timer is made.
  if (unsettled_pages.empty()) return finish_exit();
  exit_timer = std::make_shared<ExitTimer>();
  try {
    // The thread holds the timer and only a weak pointer to the core. If kExitSettleTime passes
    // without done being set, it posts finish_exit to the main thread instead of calling it from
    // this thread.
    std::thread([timer = exit_timer, weak = weak_from_this()] {
      std::unique_lock lock(timer->mutex);
      // The predicate form returns true when done was set in time, and the thread simply ends.
      if (timer->wake.wait_for(lock, kExitSettleTime, [&] { return timer->done; })) return;
      if (auto core = weak.lock())
        core->backend->post([weak] {
          if (auto c = weak.lock()) c->finish_exit();
        });
    }).detach();
  } catch (const std::system_error&) {
    finish_exit();  // no thread to bound the wait: the run ends without it
  }
}

void AppCore::page_settled(const std::string& window_label) {
  if (!exiting || !unsettled_pages.erase(window_label)) return;
  if (unsettled_pages.empty()) finish_exit();
}

void AppCore::finish_exit() {
  // finish_exit can be reached twice, by the last settle and by the timer's posted task; the done
  // flag under the mutex lets only the first call quit the backend, and the notify lets a waiting
  // thread end early.
  if (exit_timer) {
    {
      std::lock_guard lock(exit_timer->mutex);
      if (exit_timer->done) return;
      exit_timer->done = true;
    }
    exit_timer->wake.notify_all();
  }
  unsettled_pages.clear();
  backend->quit();
}

void AppCore::clean_up() {
  // The program's plug-ins first, then the shell's own, as they were registered.
  for (auto it = plugins.rbegin(); it != plugins.rend(); ++it) (*it)->shutdown();
}

// Joins the page to the backend's origin with exactly one slash; "index.html" and "/index.html"
// both give origin + "/index.html".
std::string AppCore::page_url(const std::string& page) const {
  std::string origin = backend->local_origin();
  if (page.starts_with("/")) return origin + page;
  return origin + "/" + page;
}

// ---------------------------------------------------------------------------------------------
// AppHandle
// ---------------------------------------------------------------------------------------------

const std::string& AppHandle::identifier() const { return core_->context.identifier; }
const std::string& AppHandle::product_name() const { return core_->context.product_name; }
const std::string& AppHandle::version() const { return core_->context.version; }

const json::object& AppHandle::plugin_config(const std::string& plugin) const {
  static const json::object kEmpty;
  // A plug-in with no entry, or one whose entry is not a JSON object, gets a static empty object,
  // so the returned reference stays valid.
  const json::value* v = core_->context.plugins.if_contains(plugin);
  return v && v->is_object() ? v->as_object() : kEmpty;
}

const std::string& AppHandle::description() const { return core_->context.description; }
const std::filesystem::path& AppHandle::executable() const { return core_->executable; }
const std::filesystem::path& AppHandle::icon_file() const { return core_->icon_file; }

// Dereferences core_ unchecked: the handle must hold a core.
AppCore& core_of(const AppHandle& app) { return *app.core_; }

StateRegistry& AppHandle::states() const { return *core_->states; }
const PathResolver& AppHandle::path() const { return *core_->paths; }
WorkerPool& AppHandle::workers() const { return *core_->workers; }
BlockingPool& AppHandle::blocking() const { return *core_->blocking; }
Backend& AppHandle::backend() const { return *core_->backend; }

Window AppHandle::get_window(const std::string& label) const {
  // The lookup runs on the main thread, which is where the window list changes, and this call
  // waits for it; an unknown label gives a Window made from a null pointer.
  return on_main_and_wait(*core_, [&] { return Window(core_->find_window(label)); });
}

std::vector<Window> AppHandle::windows() const {
  // Builds a snapshot on the main thread; windows opened or closed afterwards are not reflected.
  return on_main_and_wait(*core_, [&] {
    std::vector<Window> out;
    for (const auto& w : core_->windows) out.emplace_back(w);
    return out;
  });
}

std::expected<Window, std::string> AppHandle::create_window(const WindowConfig& config) const {
  return on_main_and_wait(*core_, [&]() -> std::expected<Window, std::string> {
    auto host = core_->create_window(config);
    if (!host) return std::unexpected(host.error());
    return Window(*host);
  });
}

void AppHandle::emit(const std::string& event, const json::value& payload) const {
  // Core, event and payload are copied into the task because it may run after this call has
  // returned.
  auto core = core_;
  run_on_main([core, event, payload] {
    auto windows = core->windows;  // a handler may open or close windows
    for (const auto& w : windows) w->emit(event, payload);
  });
}

void AppHandle::run_on_main(std::function<void()> task) const {
  // Runs inline on the main thread; from any other thread the task is queued and this returns
  // before it runs.
  if (core_->backend->is_main_thread()) {
    task();
  } else {
    core_->backend->post(std::move(task));
  }
}

void AppHandle::post(std::function<void()> task) const { core_->backend->post(std::move(task)); }
bool AppHandle::on_main_thread() const { return core_->backend->is_main_thread(); }

std::vector<Monitor> AppHandle::monitors() const {
  return on_main_and_wait(*core_, [&] { return core_->backend->monitors(); });
}

std::optional<Monitor> AppHandle::primary_monitor() const {
  // Relies on monitors() listing the primary monitor first.
  auto all = monitors();
  if (all.empty()) return std::nullopt;
  return all.front();
}

std::optional<Monitor> AppHandle::monitor_from_point(int32_t x, int32_t y) const {
  for (const Monitor& m : monitors()) {
    // Widened to 64 bits so position plus size cannot overflow int32. A monitor at x 0 with width
    // 1920 holds x 1919 but not 1920, so a point on a shared border belongs to the monitor to its
    // right or below.
    const int64_t left = m.position.x, top = m.position.y;
    const int64_t right = left + m.size.width, bottom = top + m.size.height;
    if (x >= left && x < right && y >= top && y < bottom) return m;
  }
  return std::nullopt;
}

void AppHandle::set_activation_policy(bool regular) const {
  auto core = core_;
  run_on_main([core, regular] { core->backend->set_activation_policy(regular); });
}

void AppHandle::exit(int code) const {
  auto core = core_;
  // The code is always present here, so request_exit ignores any prevent_exit set by the handler.
  run_on_main([core, code] { core->request_exit(code); });
}

void AppHandle::restart() const {
  auto core = core_;
  run_on_main([core] {
    // The flag is set before the exit request so run_returning sees it once the loop returns; the
    // explicit code also means the handler cannot prevent this exit.
    core->restart_requested = true;
    core->request_exit(std::numeric_limits<int32_t>::max());
  });
}

Plugin* AppHandle::plugin(const std::string& name) const {
  for (const auto& p : core_->plugins)
    if (p->name() == name) return p.get();
  return nullptr;
}

std::expected<void, std::string> AppHandle::add_plugin(std::unique_ptr<Plugin> plugin) const {
  // Calling this off the main thread stops the program through fatal.
  if (!on_main_thread()) fatal("plug-ins are added on the main thread");
  if (!plugin) return std::unexpected("no plug-in");
  const std::string name = plugin->name();
  // The name is checked before setup runs. Setup runs before the plug-in is stored, so if it fails
  // the plug-in is left out and destroyed on return.
  if (this->plugin(name)) return std::unexpected("plug-in `" + name + "` is already registered");
  AppHandle self(core_);
  if (auto ok = plugin->setup(self); !ok) return std::unexpected(name + ": " + ok.error());
  core_->plugins.push_back(std::move(plugin));
  return {};
}

// ---------------------------------------------------------------------------------------------
// AppBuilder and App
// ---------------------------------------------------------------------------------------------

AppBuilder::AppBuilder() : states_(std::make_shared<StateRegistry>()) {}
AppBuilder::~AppBuilder() = default;
AppBuilder::AppBuilder(AppBuilder&&) noexcept = default;

AppBuilder& AppBuilder::plugin(std::unique_ptr<Plugin> plugin) & {
  plugins_.push_back(std::move(plugin));
  return *this;
}
AppBuilder& AppBuilder::invoke_handler(CommandHandler handler) & {
  handler_ = std::move(handler);
  return *this;
}
AppBuilder& AppBuilder::setup(SetupHook hook) & {
  setup_ = std::move(hook);
  return *this;
}
AppBuilder& AppBuilder::resource_dir(std::filesystem::path dir) & {
  resource_dir_ = std::move(dir);
  return *this;
}
AppBuilder& AppBuilder::executable(std::filesystem::path path) & {
  executable_ = std::move(path);
  return *this;
}

std::expected<std::unique_ptr<App>, std::string> AppBuilder::build(
    AppContext context, std::unique_ptr<Backend> backend) && {
  auto core = std::make_shared<AppCore>();
  // A context without an authority gets a LocalOnlyAuthority.
  if (!context.authority) context.authority = std::make_shared<LocalOnlyAuthority>();
  core->context = std::move(context);
  core->backend = std::move(backend);
  core->states = states_;
  core->handler = std::move(handler_);
  core->setup = std::move(setup_);
  core->executable = executable_.value_or(running_executable());
  core->arguments = own_arguments();
  core->invoke_key = random_key();
  // By default resources lie at ../Resources from the executable's directory: /opt/a/bin/app gives
  // /opt/a/Resources. With no executable the path stays empty, and no icon is found.
  std::filesystem::path resources = resource_dir_.value_or(
      core->executable.empty()
          ? std::filesystem::path()
          : (core->executable.parent_path() / ".." / "Resources").lexically_normal());
  core->icon_file = largest_png_icon(resources, core->context.bundle_icons);
  core->paths = std::make_unique<PathResolver>(core->context.identifier, resources);
  core->asset_protocol = std::make_unique<AssetProtocol>(core->context.asset_scope, resources);
  core->workers = std::make_unique<WorkerPool>();
  core->blocking = std::make_unique<BlockingPool>();

  // A later start of the program in the same session arrives here as a reopen.
  std::weak_ptr<AppCore> weak = core;
  // The core owns the backend, so callbacks stored in the backend capture the core only weakly; a
  // shared capture would keep both alive in a cycle.
  core->backend->set_reopen_handler([weak] {
    auto c = weak.lock();
    if (!c) return;
    RunEvent event;
    event.kind = RunEventKind::kReopen;
    for (const auto& w : c->windows)
      if (w->native() && w->native()->is_visible()) event.has_visible_windows = true;
    c->emit_run_event(event);
  });
  core->backend->set_quit_handler([weak] {
    if (auto c = weak.lock()) c->terminate();
  });
  core->backend->set_display_identity(core->context.product_name, core->icon_file);
  // An init failure returns the error, and no App is made.
  if (auto ok = core->backend->init(core->context.identifier); !ok)
    return std::unexpected(ok.error());
  // The standard application menu, unless the program brings its own.
  if (core->context.app_menu.empty())
    core->context.app_menu =
        standard_app_menu(core->context.product_name, core->context.product_name);
  core->backend->set_app_menu(core->context.app_menu);

  // The shell's own core plug-ins come before the program's.
  for (auto& p : make_core_plugins()) core->plugins.push_back(std::move(p));
  // Core plug-ins come first; clean_up later shuts them down in reverse order.
  for (auto& p : plugins_) core->plugins.push_back(std::move(p));
  AppHandle handle(core);
  // Setups run in registration order; the first failure ends the build with the plug-in's name
  // prefixed, and later plug-ins are not set up.
  for (auto& p : core->plugins) {
    if (auto ok = p->setup(handle); !ok) return std::unexpected(p->name() + ": " + ok.error());
  }
  return std::make_unique<App>(core);
}

App::App(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}
App::~App() = default;

int App::run_returning(RunEventHandler handler) {
  // The handler is stored before the loop starts so that every event raised during the run reaches
  // it.
  core_->run_handler = std::move(handler);
  auto core = core_;
  // run blocks until the backend quits; the lambda is the loop's start task.
  core->backend->run([core] {
    for (const WindowConfig& config : core->context.windows) {
      if (!config.create) continue;
      if (auto w = core->create_window(config); !w)
        fatal("error while running application: failed to create window `" + config.label +
              "`: " + w.error());
    }
    // The setup hook runs after the configured windows exist, so it can look them up by label.
    if (core->setup) {
      AppHandle handle(core);
      if (auto ok = core->setup(handle); !ok)
        fatal("error while running application: setup failed: " + ok.error());
    }
    RunEvent ready;
    ready.kind = RunEventKind::kReady;
    core->emit_run_event(ready);
  });
  // Reached only after the loop has returned; the exit event comes before plug-in shutdown.
  RunEvent exit_event;
  exit_event.kind = RunEventKind::kExit;
  core->emit_run_event(exit_event);
  core->clean_up();
  // The restart follows clean_up, so plug-ins have released their resources first.
  if (core->restart_requested) restart_process(*core);
  return core->exit_code;
}

// Hands the exit code to terminate_process, so this call does not return.
void App::run(RunEventHandler handler) { terminate_process(run_returning(std::move(handler))); }

}  // namespace host
