// AppBuilder and App of host/app/app.h: the application is built, then runs its loop.
#include <sys/random.h>
#include <unistd.h>

#include <fstream>

#include "host/app/app.h"
#include "host/app/app_core.h"
#include "host/app/app_menu.h"
#include "host/app/core_plugins.h"
#include "host/app/restart.h"

namespace host {
namespace {

// Sixteen random bytes, each written as two lowercase hex digits, high nibble first, giving a
// 32-character key. A short or failed read stops the program through fatal.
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

// An unreadable link gives an empty path, which build treats as no executable.
std::filesystem::path running_executable() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : p;
}

// The bundle lists its icons smallest first; the last PNG of them that is there.
std::filesystem::path largest_png_icon(const std::filesystem::path& resources,
                                       const std::vector<std::string>& icons) {
  if (resources.empty()) return {};
  // Going backwards finds the largest listed PNG first; a missing file or one with another
  // extension is skipped.
  for (auto it = icons.rbegin(); it != icons.rend(); ++it) {
    const std::filesystem::path file = resources / *it;
    std::error_code ec;
    if (file.extension() == ".png" && std::filesystem::is_regular_file(file, ec)) return file;
  }
  return {};
}

// Drops the first NUL-separated entry, the program path, and keeps the rest for restart;
// "app\0-v\0" gives {"-v"}.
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

// Every plug-in's setup runs during build, and the first failure returns that plug-in's name with
// its error.
std::expected<std::unique_ptr<App>, std::string> AppBuilder::build(
    AppContext context, std::unique_ptr<Backend> backend) && {
  auto core = std::make_shared<AppCore>();
  if (!context.authority) context.authority = std::make_shared<LocalOnlyAuthority>();
  core->context = std::move(context);
  core->backend_ = std::move(backend);
  core->states = states_;
  core->handler = std::move(handler_);
  core->setup = std::move(setup_);
  core->executable = executable_.value_or(running_executable());
  core->arguments = own_arguments();
  core->invoke_key_ = random_key();
  // Default resource directory: ../Resources beside the executable's directory, normalised; empty
  // when the executable is unknown.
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
  // Callbacks stored in the backend hold only a weak pointer, because the core owns the backend
  // and a shared capture would keep both alive.
  core->backend_->set_reopen_handler([weak] {
    auto c = weak.lock();
    if (!c) return;
    RunEvent event;
    event.kind = RunEventKind::kReopen;
    for (const Window& w : c->windows)
      if (w.is_visible()) event.has_visible_windows = true;
    c->emit_run_event(event);
  });
  core->backend_->set_quit_handler([weak] {
    if (auto c = weak.lock()) c->terminate();
  });
  core->backend_->set_display_identity(core->context.product_name, core->icon_file);
  // The asset scheme is declared to the backend before init.
  core->backend_->set_served_schemes({std::string(kAssetScheme)});
  if (auto ok = core->backend_->init(core->context.identifier); !ok)
    return std::unexpected(ok.error());
  // The standard application menu, unless the program brings its own.
  if (core->context.app_menu.empty())
    core->context.app_menu =
        standard_app_menu(core->context.product_name, core->context.product_name);
  core->backend_->set_app_menu(core->context.app_menu);

  // The host's own core plug-ins come before the program's.
  for (auto& p : make_core_plugins()) core->plugins.push_back(std::move(p));
  for (auto& p : plugins_) core->plugins.push_back(std::move(p));
  AppHandle handle(core);
  // Core plug-ins are set up before the program's, in the order they were pushed.
  for (auto& p : core->plugins) {
    if (auto ok = p->setup(handle); !ok) return std::unexpected(p->name() + ": " + ok.error());
  }
  return std::make_unique<App>(core);
}

App::App(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}
App::~App() = default;

// The run handler is stored before the loop starts; the start task creates windows, runs the setup
// hook, then emits ready.
int App::run_returning(RunEventHandler handler) {
  core_->run_handler = std::move(handler);
  auto core = core_;
  core->backend_->run([core] {
    for (const WindowConfig& config : core->context.windows) {
      if (!config.create) continue;
      if (auto w = core->create_window(config); !w)
        fatal("error while running application: failed to create window `" + config.label +
              "`: " + w.error());
    }
    if (core->setup) {
      AppHandle handle(core);
      if (auto ok = core->setup(handle); !ok)
        fatal("error while running application: setup failed: " + ok.error());
    }
    RunEvent ready;
    ready.kind = RunEventKind::kReady;
    core->emit_run_event(ready);
  });
  RunEvent exit_event;
  exit_event.kind = RunEventKind::kExit;
  core->emit_run_event(exit_event);
  core->clean_up();
  // Restarts only after the exit event and plug-in shutdown, passing the stored executable and
  // arguments.
  if (core->restart_requested) restart_process(core->executable, core->arguments);
  return core->exit_code;
}

void App::run(RunEventHandler handler) { terminate_process(run_returning(std::move(handler))); }

}  // namespace host
