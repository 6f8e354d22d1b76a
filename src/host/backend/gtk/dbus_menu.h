#pragma once
// The tray menu as a panel reads it over D-Bus (com.canonical.dbusmenu, served by
// libdbusmenu-glib): what a StatusNotifier host shows on a right click. Main thread only.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/backend/backend.h"
#include "host/backend/gtk/gobject_ptr.h"

typedef struct _DbusmenuServer DbusmenuServer;
typedef struct _DbusmenuMenuitem DbusmenuMenuitem;

namespace host::gtk {

class DbusMenu {
 public:
  // Exports `items` at `object_path` on the session bus; `on_item` gets the id of a chosen item.
  DbusMenu(const std::string& object_path, const std::vector<MenuItemSpec>& items,
           std::function<void(const std::string&)> on_item);
  ~DbusMenu();
  DbusMenu(const DbusMenu&) = delete;
  DbusMenu& operator=(const DbusMenu&) = delete;

  const std::string& object_path() const { return object_path_; }
  void set_checked(const std::string& item_id, bool checked);
  // The keys shown beside the item; empty: none.
  void set_accelerator(const std::string& item_id, const std::string& accelerator);

 private:
  struct Item {
    DbusMenu* menu;
    std::string id;
    DbusmenuMenuitem* item;  // owned by its parent
    bool check = false;
    gulong handler = 0;
  };
  void add_items(DbusmenuMenuitem* parent, const std::vector<MenuItemSpec>& specs);

  std::string object_path_;
  std::function<void(const std::string&)> on_item_;
  GObjectPtr<DbusmenuMenuitem> root_;
  GObjectPtr<DbusmenuServer> server_;
  std::vector<std::unique_ptr<Item>> items_;
};

}  // namespace host::gtk
