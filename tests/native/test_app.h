#pragma once
// A running application on the headless backend, its loop on a thread of its own, for tests
// that go through the bridge as a page would.
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "host/app/app.h"
#include "host/backend/headless/headless_backend.h"
#include "host/run/main_thread.h"

namespace testing_support {

class RunningApp {
 public:
  // `make` builds the application from a fresh headless backend.
  template <class Make>
  explicit RunningApp(Make make) {
    auto backend = std::make_unique<host::HeadlessBackend>();
    backend_ = backend.get();
    std::promise<void> ready;
    auto ready_future = ready.get_future();
    thread_ = std::thread([this, make, backend = std::move(backend), &ready]() mutable {
      app_ = make(std::move(backend));
      handle_ = app_->handle();
      exit_code_ = app_->run_returning([&ready, this](host::AppHandle&, host::RunEvent& e) {
        if (e.kind == host::RunEventKind::kReady) ready.set_value();
        if (on_event) on_event(e);
      });
    });
    ready_future.wait();
  }
  ~RunningApp() {
    if (thread_.joinable()) {
      handle_.exit(0);
      thread_.join();
    }
  }

  // Runs `f` on the main thread and answers its result.
  template <class F>
  auto on_main(F f) -> decltype(f()) {
    return host::run_on_main_and_wait(*backend_, f);
  }

  // A page call as the window `label`'s page makes it; answers the answer's JSON text.
  std::string call(const std::string& label, const std::string& body,
                   std::string origin = "zizo://localhost",
                   std::chrono::milliseconds wait = std::chrono::seconds(20)) {
    std::promise<std::string> p;
    auto fut = p.get_future();
    backend_->post([&, body, origin] {
      host::HeadlessWindow* w = backend_->window(label);
      if (!w) {
        p.set_value("<no window>");
        return;
      }
      w->message(origin, body, [&p](std::string text) { p.set_value(std::move(text)); });
    });
    if (fut.wait_for(wait) != std::future_status::ready) return "<no answer>";
    return fut.get();
  }

  // The invoke key our pages carry.
  std::string key() {
    return on_main([&] {
      std::string script = backend_->window("main")->spec().init_script;
      auto at = script.find("\"key\":\"");
      return script.substr(at + 7, 32);
    });
  }

  // {"key":…,"cmd":cmd,"args":args} for call().
  std::string request(const std::string& cmd, const std::string& args_json = "{}") {
    return "{\"key\":\"" + key() + "\",\"cmd\":\"" + cmd + "\",\"args\":" + args_json + "}";
  }

  host::HeadlessBackend& backend() { return *backend_; }
  host::AppHandle& handle() { return handle_; }
  int wait_exit() {
    thread_.join();
    return exit_code_;
  }
  std::function<void(host::RunEvent&)> on_event;

 private:
  host::HeadlessBackend* backend_ = nullptr;
  std::unique_ptr<host::App> app_;
  host::AppHandle handle_;
  std::thread thread_;
  int exit_code_ = 0;
};

}  // namespace testing_support
