#pragma once
// Our desktop web-view host: the application builder, the application and its copyable handle.
//
//   host::AppBuilder builder;
//   builder.plugin(std::make_unique<host::sql::SqlPlugin>())
//       .emplace<SoundState>(true)
//       .invoke_handler(dispatch_command)
//       .setup(setup_hook);
//   auto app = std::move(builder).build(std::move(context), std::move(backend));
//   if (!app) host::fatal(app.error());
//   (*app)->run(handle_run_event);  // never returns
//
// (tests/native/app_usage_example.cpp builds these lines, so they keep to the real API.)
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "host/app/managed_state.h"
#include "host/app/path_resolver.h"
#include "host/backend/backend.h"
#include "host/backend/window_config.h"
#include "host/base/fatal.h"
#include "host/base/json.h"
#include "host/bridge/access.h"
#include "host/bridge/invocation.h"
#include "host/run/main_thread.h"
#include "host/schemes/asset_protocol.h"
#include "host/schemes/page_server.h"
#include "host/window/window.h"

namespace host {

class App;
class AppHandle;
class AppCore;
class WorkerPool;
class BlockingPool;

// Everything the host takes from the application manifest.
struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string description;                // one line about the program, for desktop entries
  std::vector<std::string> bundle_icons;  // icon files below the resources, smallest first
  std::vector<WindowConfig> windows;
  std::shared_ptr<const PageFiles> page_files;
  std::shared_ptr<const AccessAuthority> authority;  // null: LocalOnlyAuthority
  json::object plugins;                              // plug-in configuration by plug-in name
  std::vector<MenuItemSpec> app_menu;                // empty: the host's standard application menu
  std::optional<RgbaView> default_window_icon;       // the icon of windows that set none
  AssetScope asset_scope;  // what the asset scheme may serve; empty: nothing
};

// A plug-in: the bridge operations "plugin:<name>|<command>".
class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string name() const = 0;
  // Runs while the application is built (on the main thread, before the loop).
  virtual std::expected<void, std::string> setup(AppHandle&) { return {}; }
  // Handles one admitted call on the main thread. Answers false for an unknown command (the
  // host then answers "Command {} not found"); otherwise settles `reply` now or later.
  virtual bool handle(AppHandle& app, Invocation& call, Responder reply) = 0;
  // The exit clean-up, on the main thread once the loop has ended (before a restart): release
  // what must not be left to the end of the process, such as open database files.
  virtual void shutdown() {}
};

// Before a run ends (every way it ends), each page that listens for kExitRequestedEvent is told,
// and the run waits until each has stored what the user left pending and emitted
// kExitSettledEvent, but never longer than kExitSettleTime.
inline constexpr std::string_view kExitRequestedEvent = "zizo://exit-requested";
inline constexpr std::string_view kExitSettledEvent = "zizo://exit-settled";
inline constexpr std::chrono::milliseconds kExitSettleTime{1000};

enum class RunEventKind { kReady, kExitRequested, kExit, kReopen };

struct RunEvent {
  RunEventKind kind = RunEventKind::kReady;
  std::optional<int> exit_code;  // kExitRequested: the requested code (none: last window closed)
  bool has_visible_windows = false;  // kReopen
  bool* prevent_exit = nullptr;      // kExitRequested: set *prevent_exit = true to keep running
};

// The application's handle: copyable, and safe to use from any thread.
class AppHandle {
 public:
  AppHandle() = default;
  explicit AppHandle(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}

  const std::string& identifier() const;
  const std::string& product_name() const;
  const std::string& version() const;
  const json::object& plugin_config(const std::string& plugin) const;
  const std::string& description() const;
  // The program's executable (what restart() starts); empty when it cannot be found.
  const std::filesystem::path& executable() const;
  // The bundle's largest PNG icon; empty when it has none.
  const std::filesystem::path& icon_file() const;

  // Managed state: the first registration of a type wins.
  template <class T>
  bool manage(T value) const {
    return states().manage<T>(std::move(value));
  }
  template <class T, class... Args>
  bool emplace(Args&&... args) const {
    return states().emplace<T>(std::forward<Args>(args)...);
  }
  template <class T>
  T* try_state() const {
    return states().try_get<T>();
  }
  // For the setup hook: a missing state is a broken invariant that stops the program.
  template <class T>
  T& state() const {
    T* s = try_state<T>();
    if (!s) fatal(std::string("state not managed for type ") + typeid(T).name());
    return *s;
  }

  const PathResolver& path() const;
  // The run time's two pools (host/run/worker_pool.h says which work goes where).
  WorkerPool& workers() const;
  BlockingPool& blocking() const;
  Backend& backend() const;

  // Windows by label; an invalid Window when there is none.
  Window get_window(const std::string& label) const;
  std::vector<Window> windows() const;
  // Creates a window with a web view (main thread).
  std::expected<Window, std::string> create_window(const WindowConfig& config) const;

  // Emits an event to every page that listens for it. Any thread.
  void emit(const std::string& event, const json::value& payload) const;

  // The main thread's door (host/run/main_thread.h) through the application's backend.
  // Runs `task` on the main thread (at once when already there). Any thread.
  void run_on_main(std::function<void()> task) const;
  // Queues `task` for the main thread even when called there. Any thread.
  void post(std::function<void()> task) const;
  bool on_main_thread() const;
  // Runs `task` on the main thread and waits for its result (at once when already there). Never
  // from a thread that the main thread may be waiting on.
  template <class F>
  auto run_on_main_and_wait(F&& task) const -> decltype(task()) {
    return host::run_on_main_and_wait(backend(), std::forward<F>(task));
  }

  std::vector<Monitor> monitors() const;  // the primary first
  std::optional<Monitor> primary_monitor() const;
  // The monitor whose bounds hold the point: left and top edges inside, right and bottom outside.
  std::optional<Monitor> monitor_from_point(int32_t x, int32_t y) const;

  void set_activation_policy(bool regular) const;

  // Ends the run through the exit event with `code`. Any thread.
  void exit(int code) const;
  // Ends the run and starts the bundle's executable again with the same arguments. Any thread.
  void restart() const;

  Plugin* plugin(const std::string& name) const;
  // Adds a plug-in after the application was built (the setup hook's registrations) and runs its
  // set-up. Main thread only. A second plug-in of the same name is refused.
  std::expected<void, std::string> add_plugin(std::unique_ptr<Plugin> plugin) const;

 private:
  friend AppCore& core_of(const AppHandle& app);
  StateRegistry& states() const;
  std::shared_ptr<AppCore> core_;
};

using CommandHandler = std::function<bool(AppHandle&, Invocation&, Responder)>;
using SetupHook = std::function<std::expected<void, std::string>(AppHandle&)>;
using RunEventHandler = std::function<void(AppHandle&, RunEvent&)>;

class AppBuilder {
 public:
  AppBuilder();
  ~AppBuilder();
  AppBuilder(AppBuilder&&) noexcept;

  AppBuilder& plugin(std::unique_ptr<Plugin> plugin) &;
  AppBuilder&& plugin(std::unique_ptr<Plugin> plugin) && {
    return std::move(this->plugin(std::move(plugin)));
  }
  template <class T>
  AppBuilder& manage(T value) & {
    states_->manage<T>(std::move(value));
    return *this;
  }
  template <class T>
  AppBuilder&& manage(T value) && {
    return std::move(manage<T>(std::move(value)));
  }
  template <class T, class... Args>
  AppBuilder& emplace(Args&&... args) & {
    states_->emplace<T>(std::forward<Args>(args)...);
    return *this;
  }
  AppBuilder& invoke_handler(CommandHandler handler) &;
  AppBuilder&& invoke_handler(CommandHandler handler) && {
    return std::move(invoke_handler(std::move(handler)));
  }
  AppBuilder& setup(SetupHook hook) &;
  AppBuilder&& setup(SetupHook hook) && { return std::move(setup(std::move(hook))); }
  // Where bundle resources are; default: the executable's directory joined with "../Resources".
  AppBuilder& resource_dir(std::filesystem::path dir) &;
  // The executable that restart() starts; default: the running one.
  AppBuilder& executable(std::filesystem::path path) &;

  // Builds the application: initialises the backend, installs the application menu and runs
  // every plug-in's set-up.
  std::expected<std::unique_ptr<App>, std::string> build(AppContext context,
                                                         std::unique_ptr<Backend> backend) &&;

 private:
  std::vector<std::unique_ptr<Plugin>> plugins_;
  std::shared_ptr<StateRegistry> states_;
  CommandHandler handler_;
  SetupHook setup_;
  std::optional<std::filesystem::path> resource_dir_;
  std::optional<std::filesystem::path> executable_;
};

class App {
 public:
  explicit App(std::shared_ptr<AppCore> core);
  ~App();
  AppHandle handle() const { return AppHandle(core_); }
  // Runs the event loop; when it is ready, creates the configured windows and runs the setup
  // hook. Never returns: the process ends with the exit code after the exit event.
  [[noreturn]] void run(RunEventHandler handler);
  // For tests: runs the loop and returns the exit code instead of ending the process.
  int run_returning(RunEventHandler handler);

 private:
  std::shared_ptr<AppCore> core_;
};

}  // namespace host
