#pragma once
// What a window asks of the application that owns it: the application implements this, so a
// window knows nothing of the application's own types.
#include <optional>
#include <string>
#include <string_view>

#include "host/backend/backend.h"
#include "host/bridge/invocation.h"

namespace host {

class WindowHost;

class WindowSite {
 public:
  virtual ~WindowSite() = default;

  // The backend the window lives in; its main thread is the window's. Any thread.
  virtual Backend& backend() = 0;
  // The key our own pages carry in every request. Any thread.
  virtual const std::string& invoke_key() const = 0;

  // The remaining calls: main thread only.
  // The full URL of one of the application's pages ("index.html").
  virtual std::string page_url(const std::string& page) const = 0;
  // The icon of windows that set none.
  virtual std::optional<RgbaView> default_window_icon() const = 0;
  // Answers one request of the private scheme or the asset scheme; `page_origin` is the origin
  // of the window's own pages.
  virtual SchemeResponse serve_scheme(const std::string& url, std::string_view page_origin) = 0;
  // Runs one call of a page: the access test, then the plug-in or the program's handler.
  virtual void route(Invocation call, Responder reply) = 0;
  // The window's page has stored what was pending before the end of the run, or is gone.
  virtual void page_settled(const std::string& window_label) = 0;
  // The window's native window is destroyed.
  virtual void window_destroyed(const WindowHost& window) = 0;
};

}  // namespace host
