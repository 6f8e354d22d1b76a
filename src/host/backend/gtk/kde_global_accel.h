#pragma once
// Global shortcuts through KDE's own shortcut service (org.kde.KGlobalAccel on the session bus):
// on Plasma it is what sees keys for the whole desktop, Wayland included, and it knows which
// keys other programs hold. Main thread only.
#include <gio/gio.h>

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/backend/backend.h"

namespace host::gtk {

// Whether the service runs or can be started on the session bus.
bool kglobalaccel_reachable(GDBusConnection* bus);

class KdeGlobalAccel {
 public:
  // `component` and `friendly_name` name the program in KDE's shortcut settings.
  KdeGlobalAccel(GDBusConnection* bus, std::string component, std::string friendly_name);
  ~KdeGlobalAccel();
  KdeGlobalAccel(const KdeGlobalAccel&) = delete;
  KdeGlobalAccel& operator=(const KdeGlobalAccel&) = delete;

  struct Added {
    std::string key;     // what triggers it ("ctrl+alt+j" form); empty: no key for now
    std::string no_key;  // then why, and where the user gives it one
  };

  // Lists an action `description` ("Show/Hide") with `accelerator` ("alt+space") as its
  // default key. The key the user gave it in KDE's settings is the one it listens for; a default
  // that another action holds leaves it listed without a key. Fails only when the service does
  // not answer.
  std::expected<Added, std::string> add(const std::string& accelerator,
                                        const std::string& description,
                                        std::function<void(ShortcutState)> handler);

 private:
  struct Action;
  static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant*, gpointer);

  GDBusConnection* bus_;
  std::string component_;
  std::string friendly_name_;
  std::vector<std::unique_ptr<Action>> actions_;
};

}  // namespace host::gtk
