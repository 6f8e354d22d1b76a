#pragma once
// One window of the host: its native window, its web view's bridge and its event listeners. It
// reads its page's messages and routes each call to the application through its WindowSite.
// Main thread only, except where a method says otherwise.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "host/backend/backend.h"
#include "host/bridge/invocation.h"
#include "host/window/window_site.h"

namespace host {

class WindowHost final : public WebViewDelegate, public std::enable_shared_from_this<WindowHost> {
 public:
  WindowHost(std::weak_ptr<WindowSite> site, WindowConfig config);
  ~WindowHost() override;

  std::expected<void, std::string> open();

  const std::string& label() const { return config_.label; }
  const WindowConfig& config() const { return config_; }
  NativeWindow* native() const { return native_.get(); }
  // The application that owns the window; null once it is gone. Any thread.
  std::shared_ptr<WindowSite> site() const { return site_.lock(); }

  // WebViewDelegate
  SchemeResponse serve_scheme(const std::string& url) override;
  void on_message(const std::string& origin, std::string_view body,
                  std::function<void(std::string)> reply) override;
  void on_unread_message(const std::string& origin, const std::string& head,
                         const std::string& fault, std::function<void(std::string)> reply) override;

  // Event listeners of this window's page.
  uint64_t listen(const std::string& event);
  void unlisten(const std::string& event, uint64_t id);
  bool has_listener(const std::string& event) const;
  void emit(const std::string& event, const json::value& payload);
  // Sends one message on a page-made channel. Any thread.
  void send_channel(uint64_t channel_id, json::value message);

  std::vector<std::function<void(PhysicalPosition)>> moved_handlers;
  std::vector<std::function<void(bool&)>> close_handlers;

  // Runs one call that was parsed from a page message (for the bridge and its tests).
  void invoke(Invocation call, Responder reply);

 private:
  void deliver(const json::object& message);

  std::weak_ptr<WindowSite> site_;
  WindowConfig config_;
  std::unique_ptr<NativeWindow> native_;
  std::map<std::string, std::set<uint64_t>> listeners_;
  uint64_t next_listener_ = 1;
  std::mutex channel_mutex_;
  std::map<uint64_t, uint64_t> channel_index_;
};

}  // namespace host
