#pragma once
// Global shortcuts through the desktop portal (org.freedesktop.portal.GlobalShortcuts), which
// newer desktops offer to programs on Wayland. The desktop may ask the user before it binds a
// key, so the answer comes later: a refusal then reaches `refused`. Main thread only.
#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/backend/backend.h"

namespace host::gtk {

// Whether the session's portal has the GlobalShortcuts interface.
bool shortcut_portal_offered(GDBusConnection* bus);

class ShortcutPortal {
 public:
  explicit ShortcutPortal(GDBusConnection* bus);
  ~ShortcutPortal();
  ShortcutPortal(const ShortcutPortal&) = delete;
  ShortcutPortal& operator=(const ShortcutPortal&) = delete;

  // Asks for `accelerator` in a portal session of its own; `refused` gets the reason when the
  // desktop declines it.
  void add(const std::string& accelerator, const std::string& description,
           std::function<void(ShortcutState)> handler,
           std::function<void(const std::string&)> refused);

  struct Binding;  // one shortcut's portal session, and what it waits for

 private:
  GDBusConnection* bus_;
  GCancellable* cancellable_;
  std::vector<std::unique_ptr<Binding>> bindings_;
};

}  // namespace host::gtk
