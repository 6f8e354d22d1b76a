#pragma once
// The tray icon as a StatusNotifier host (a panel's tray) sees it: an org.kde.StatusNotifierItem
// object on the session bus, registered with the panel's org.kde.StatusNotifierWatcher. Its
// left click reaches us as Activate and its right click opens the exported menu. Whether a
// watcher has the item is reported as it changes, so the caller can show another icon while
// none has. A watcher that drops the item (it says so, or its list of items no longer holds it)
// is asked again, a bounded number of times. Main thread only.
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GDBusNodeInfo GDBusNodeInfo;
typedef struct _GCancellable GCancellable;
typedef struct _GVariant GVariant;

namespace host::gtk {

class StatusNotifierItem {
 public:
  struct Properties {
    std::string id;
    std::string title;
    std::string icon_name;  // with icon_theme_path, or empty for the pixels below
    std::string icon_theme_path;
    GVariant* icon_pixmaps = nullptr;  // a(iiay); taken over (a floating one is sunk)
    std::string menu_path;
  };
  struct Handlers {
    std::function<void()> activate;                  // primary (left) click
    std::function<void()> secondary_activate;        // middle click
    std::function<void(int x, int y)> context_menu;  // a host that shows no menu of its own
    std::function<void(bool hosted)> hosted;         // a watcher took the item, or has it no more
  };

  // Exports the item; an error when there is no session bus.
  static std::expected<std::unique_ptr<StatusNotifierItem>, std::string> create(
      Properties properties, Handlers handlers);
  ~StatusNotifierItem();
  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

  const std::string& bus_name() const { return bus_name_; }

 private:
  StatusNotifierItem(Properties properties, Handlers handlers);
  std::expected<void, std::string> start();
  void register_with_watcher();
  void stop_registering();
  void set_hosted(bool hosted);
  void schedule_check();
  void check_registered();
  void dropped();
  bool names_us(std::string_view entry) const;
  GVariant* property(const char* name) const;

  Properties properties_;
  Handlers handlers_;
  GDBusConnection* bus_ = nullptr;  // one reference
  GDBusNodeInfo* node_ = nullptr;
  unsigned object_id_ = 0;
  unsigned owner_id_ = 0;
  unsigned watch_id_ = 0;
  GCancellable* registering_ = nullptr;  // the registration call in flight
  unsigned retry_ = 0;                   // the timer of the next attempt
  int attempts_ = 0;                     // failed attempts with the present watcher
  unsigned watcher_signals_ = 0;         // the watcher's signal subscription
  unsigned check_ = 0;                   // the timer of the next look at the watcher's list
  int checks_ = 0;                       // looks since the last registration
  GCancellable* checking_ = nullptr;     // the look in flight
  int reregistrations_ = 0;              // after drops, with the present watcher
  std::string bus_name_;
};

}  // namespace host::gtk
