#pragma once
// The application's shared core behind AppHandle. Internal to src/host.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/app.h"
#include "host/worker_pool.h"

namespace host {

struct ExitTimer;

class AppCore : public std::enable_shared_from_this<AppCore> {
 public:
  AppContext context;
  std::unique_ptr<Backend> backend;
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
  std::string invoke_key;              // handed to our own pages; a request without it is dropped

  // Windows by label, in creation order. Main thread only.
  std::vector<std::shared_ptr<WindowHost>> windows;

  std::atomic<bool> exiting{false};
  std::atomic<bool> restart_requested{false};
  int exit_code = 0;
  // Pages still storing what the user left pending before the run ends (window labels), and
  // the timer that ends the run without them. Main thread only.
  std::set<std::string> unsettled_pages;
  std::shared_ptr<ExitTimer> exit_timer;

  std::shared_ptr<WindowHost> find_window(const std::string& label) const;
  std::expected<std::shared_ptr<WindowHost>, std::string> create_window(const WindowConfig& config);
  void remove_window(const WindowHost* host);
  // Main thread: the exit path (exit event, then the loop ends).
  void request_exit(std::optional<int> code);
  // Main thread: the system ends the program (the application menu's Quit, the session's end):
  // the exit event without an exit request, and status 0.
  void terminate();
  // Main thread: a page has stored what was pending (it emitted kExitSettledEvent).
  void page_settled(const std::string& window_label);
  void emit_run_event(RunEvent& event);
  // Main thread, after the exit event: every plug-in's shutdown().
  void clean_up();
  std::string page_url(const std::string& page) const;

 private:
  // Ends the run once the pages have settled (see kExitRequestedEvent).
  void end_run(int code);
  void finish_exit();
};

// Runs `task` on the main thread and waits for its result; at once when already there.
template <class F>
auto on_main_and_wait(AppCore& core, F&& task) -> decltype(task()) {
  return wait_on_main(*core.backend, std::forward<F>(task));
}

// The core behind a handle, for the shell's own files and its test host; plug-ins and the
// program go through the handle.
AppCore& core_of(const AppHandle& app);

}  // namespace host
