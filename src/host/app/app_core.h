#pragma once
// The application's shared core behind AppHandle, and the site of its windows. Internal to
// src/host: the host's own files and its test host use it; plug-ins and the program go through
// the handle.
#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/app/app.h"
#include "host/run/worker_pool.h"
#include "host/window/window_site.h"

namespace host {

struct ExitTimer;

class AppCore final : public WindowSite, public std::enable_shared_from_this<AppCore> {
 public:
  AppContext context;
  std::unique_ptr<Backend> backend_;
  std::shared_ptr<StateRegistry> states;
  std::vector<std::unique_ptr<Plugin>> plugins;
  CommandHandler handler;
  SetupHook setup;
  RunEventHandler run_handler;
  std::unique_ptr<PathResolver> paths;
  std::unique_ptr<AssetProtocol> asset_protocol;
  std::unique_ptr<WorkerPool> workers;
  std::unique_ptr<BlockingPool> blocking;
  std::filesystem::path executable;
  std::filesystem::path icon_file;     // the bundle's largest PNG icon; empty when it has none
  std::vector<std::string> arguments;  // the process's own arguments, for restart
  std::string invoke_key_;             // handed to our own pages; a request without it is dropped

  // Windows by label, in creation order. Main thread only.
  std::vector<Window> windows;

  std::atomic<bool> exiting{false};
  std::atomic<bool> restart_requested{false};
  int exit_code = 0;
  // Pages still storing what the user left pending before the run ends (window labels), and
  // the timer that ends the run without them. Main thread only.
  std::set<std::string> unsettled_pages;
  std::shared_ptr<ExitTimer> exit_timer;

  Window find_window(const std::string& label) const;
  std::expected<Window, std::string> create_window(const WindowConfig& config);
  // Main thread: the exit path (exit event, then the loop ends).
  void request_exit(std::optional<int> code);
  // Main thread: the system ends the program (the application menu's Quit, the session's end):
  // the exit event without an exit request, and status 0.
  void terminate();
  void emit_run_event(RunEvent& event);
  // Main thread, after the exit event: every plug-in's shutdown().
  void clean_up();
  Plugin* find_plugin(const std::string& name) const;

  // WindowSite
  Backend& backend() override { return *backend_; }
  const std::string& invoke_key() const override { return invoke_key_; }
  std::string page_url(const std::string& page) const override;
  std::optional<RgbaView> default_window_icon() const override {
    return context.default_window_icon;
  }
  SchemeResponse serve_scheme(const std::string& url, std::string_view page_origin) override;
  void route(Invocation call, Responder reply) override;
  // Main thread: a page has stored what was pending (it emitted kExitSettledEvent), or is gone.
  void page_settled(const std::string& window_label) override;
  void window_destroyed(const WindowHost& window) override;

 private:
  // Ends the run once the pages have settled (see kExitRequestedEvent).
  void end_run(int code);
  void finish_exit();
};

// The core behind a handle, for the host's own files and its test host; plug-ins and the
// program go through the handle.
AppCore& core_of(const AppHandle& app);

}  // namespace host
