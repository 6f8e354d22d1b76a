#include "host/app/app_core.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "host/run/spawn.h"
#include "host/schemes/page_server.h"

namespace host {

Window AppCore::find_window(const std::string& label) const {
  for (const Window& w : windows)
    if (w.label() == label) return w;
  return Window();
}

std::expected<Window, std::string> AppCore::create_window(const WindowConfig& config) {
  if (find_window(config.label))
    return std::unexpected("a webview with label `" + config.label + "` already exists");
  auto window = open_window(std::weak_ptr<WindowSite>(shared_from_this()), config);
  if (!window) return std::unexpected(window.error());
  windows.push_back(*window);
  return *window;
}

void AppCore::window_destroyed(const WindowHost& window) {
  std::erase_if(windows, [&window](const Window& w) { return w.host() == &window; });
}

void AppCore::emit_run_event(RunEvent& event) {
  if (run_handler) {
    AppHandle handle(shared_from_this());
    run_handler(handle, event);
  }
}

void AppCore::request_exit(std::optional<int> code) {
  if (exiting) return;
  bool prevent = false;
  RunEvent event;
  event.kind = RunEventKind::kExitRequested;
  event.exit_code = code;
  event.prevent_exit = &prevent;
  emit_run_event(event);
  // Only a request without an explicit code may be kept from ending the run.
  if (prevent && !code) return;
  end_run(code.value_or(0));
}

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
  exiting = true;
  exit_code = code;
  // What the user typed or pressed a moment ago is still in the page: each page that listens
  // stores it, and the loop keeps running meanwhile so that its statements are answered.
  for (const Window& w : windows) {
    if (!w.has_listener(std::string(kExitRequestedEvent))) continue;
    unsettled_pages.insert(w.label());
    w.emit(std::string(kExitRequestedEvent), nullptr);
  }
  if (unsettled_pages.empty()) return finish_exit();
  exit_timer = std::make_shared<ExitTimer>();
  auto timer = try_spawn([timer = exit_timer, weak = weak_from_this()] {
    std::unique_lock lock(timer->mutex);
    if (timer->wake.wait_for(lock, kExitSettleTime, [&] { return timer->done; })) return;
    if (auto core = weak.lock())
      core->backend_->post([weak] {
        if (auto c = weak.lock()) c->finish_exit();
      });
  });
  if (!timer) return finish_exit();  // no thread to bound the wait: the run ends without it
  timer->detach();
}

void AppCore::page_settled(const std::string& window_label) {
  if (!exiting || !unsettled_pages.erase(window_label)) return;
  if (unsettled_pages.empty()) finish_exit();
}

void AppCore::finish_exit() {
  if (exit_timer) {
    {
      std::lock_guard lock(exit_timer->mutex);
      if (exit_timer->done) return;
      exit_timer->done = true;
    }
    exit_timer->wake.notify_all();
  }
  unsettled_pages.clear();
  backend_->quit();
}

void AppCore::clean_up() {
  // The program's plug-ins first, then the host's own, as they were registered.
  for (auto it = plugins.rbegin(); it != plugins.rend(); ++it) (*it)->shutdown();
}

Plugin* AppCore::find_plugin(const std::string& name) const {
  for (const auto& p : plugins)
    if (p->name() == name) return p.get();
  return nullptr;
}

SchemeResponse AppCore::serve_scheme(const std::string& url, std::string_view page_origin) {
  if (is_asset_url(url)) return asset_protocol->serve(url);
  if (!context.page_files) return {500, {{"Content-Type", "text/plain"}}, "no page files"};
  return serve_page_file(*context.page_files, url, page_origin);
}

void AppCore::route(Invocation call, Responder reply) {
  const AccessAuthority& authority = *context.authority;
  AppHandle handle(shared_from_this());
  if (call.cmd.starts_with("plugin:")) {
    auto scopes = authority.resolve(call.from, call.cmd);
    if (!scopes) {
      reply.reject(scopes.error());
      return;
    }
    call.scopes = std::move(*scopes);
    Plugin* plugin = find_plugin(std::string(call.plugin_module()));
    if (!plugin || call.plugin_command().empty() || !plugin->handle(handle, call, reply)) {
      // An admitted operation that no module takes is named by its command alone.
      reply.reject(command_not_found(call.plugin_command()));
    }
    return;
  }
  if (auto ok = authority.allow_app_command(call.from, call.cmd); !ok) {
    reply.reject(ok.error());
    return;
  }
  if (!handler || !handler(handle, call, reply)) reply.reject(command_not_found(call.cmd));
}

std::string AppCore::page_url(const std::string& page) const {
  std::string origin = backend_->local_origin();
  if (page.starts_with("/")) return origin + page;
  return origin + "/" + page;
}

AppCore& core_of(const AppHandle& app) { return *app.core_; }

}  // namespace host
