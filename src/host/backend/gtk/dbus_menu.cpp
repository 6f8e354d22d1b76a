/*
 * Publishes a menu on D-Bus through libdbusmenu. The constructor builds the menuitem tree from the
 * specs, records each clickable item in items_ along with its activation handler, and then serves
 * the root at object_path. Activating an item calls on_item_ with that item's id. Later,
 * set_checked and set_accelerator find entries by id in items_ and change their properties, which
 * the server then exposes. The destructor disconnects the handlers before releasing the server and
 * the root.
 */
#include "host/backend/gtk/dbus_menu.h"

#include <gtk/gtk.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

#include "host/backend/gtk/gtk_shortcut.h"

namespace host::gtk {
namespace {

// A panel reads "_" in a label as the mark of an access key; ours are plain text.
std::string plain_label(const std::string& text) {
  // Every underscore is doubled, so "a_b" becomes "a__b".
  std::string out;
  for (char c : text) {
    if (c == '_') out += '_';
    out += c;
  }
  return out;
}

// "alt+space" → [["Alt", "space"]], the keys as the panel shows them beside the item.
GVariant* shortcut_variant(const std::string& accelerator) {
  auto keys = keybinder_accelerator(accelerator);
  // An accelerator that keybinder_accelerator gives no form for produces no shortcut, so the item
  // shows none.
  if (!keys) return nullptr;
  guint key = 0;
  GdkModifierType mods{};
  gtk_accelerator_parse(keys->c_str(), &key, &mods);
  // gtk_accelerator_parse leaves key at 0 when it cannot parse, and any unnamed key also yields no
  // shortcut.
  const char* name = key ? gdk_keyval_name(key) : nullptr;
  if (!name) return nullptr;
  GVariantBuilder combo;
  g_variant_builder_init(&combo, G_VARIANT_TYPE("as"));
  // Modifiers go in the order Control, Alt, Shift, Super, and the key's name always comes last.
  if (mods & GDK_CONTROL_MASK)
    g_variant_builder_add(&combo, "s", DBUSMENU_MENUITEM_SHORTCUT_CONTROL);
  if (mods & GDK_MOD1_MASK) g_variant_builder_add(&combo, "s", DBUSMENU_MENUITEM_SHORTCUT_ALT);
  if (mods & GDK_SHIFT_MASK) g_variant_builder_add(&combo, "s", DBUSMENU_MENUITEM_SHORTCUT_SHIFT);
  if (mods & (GDK_SUPER_MASK | GDK_MOD4_MASK))
    g_variant_builder_add(&combo, "s", DBUSMENU_MENUITEM_SHORTCUT_SUPER);
  g_variant_builder_add(&combo, "s", name);
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("aas"));
  // The outer array holds one combination, matching the aas type of the shortcut property.
  g_variant_builder_add_value(&list, g_variant_builder_end(&combo));
  return g_variant_builder_end(&list);
}

}  // namespace

DbusMenu::DbusMenu(const std::string& object_path, const std::vector<MenuItemSpec>& items,
                   std::function<void(const std::string&)> on_item)
    : object_path_(object_path), on_item_(std::move(on_item)), root_(dbusmenu_menuitem_new()) {
  add_items(root_.get(), items);
  server_.reset(dbusmenu_server_new(object_path_.c_str()));
  dbusmenu_server_set_root(server_.get(), root_.get());
}

DbusMenu::~DbusMenu() {
  // Handlers are disconnected first, because their data points at Item entries in items_, which
  // are destroyed after this body runs.
  for (auto& item : items_) g_signal_handler_disconnect(item->item, item->handler);
  server_.reset();  // takes the menu off the bus
  root_.reset();
}

void DbusMenu::add_items(DbusmenuMenuitem* parent, const std::vector<MenuItemSpec>& specs) {
  for (const MenuItemSpec& s : specs) {
    // item holds the creating reference and drops it at the end of this pass, so the parent's
    // reference from child_append keeps the item alive.
    GObjectPtr<DbusmenuMenuitem> item(dbusmenu_menuitem_new());
    DbusmenuMenuitem* raw = item.get();
    if (s.kind == MenuItemSpec::Kind::kSeparator) {
      dbusmenu_menuitem_property_set(raw, DBUSMENU_MENUITEM_PROP_TYPE, "separator");
    } else {
      dbusmenu_menuitem_property_set(raw, DBUSMENU_MENUITEM_PROP_LABEL,
                                     plain_label(s.text).c_str());
      dbusmenu_menuitem_property_set_bool(raw, DBUSMENU_MENUITEM_PROP_ENABLED, s.enabled);
    }
    if (s.kind == MenuItemSpec::Kind::kCheck) {
      dbusmenu_menuitem_property_set(raw, DBUSMENU_MENUITEM_PROP_TOGGLE_TYPE,
                                     DBUSMENU_MENUITEM_TOGGLE_CHECK);
      dbusmenu_menuitem_property_set_int(raw, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
                                         s.checked ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED
                                                   : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
    }
    // Any kind of item, submenus included, can carry a shortcut. An empty accelerator is skipped.
    if (!s.accelerator.empty())
      if (GVariant* shortcut = shortcut_variant(s.accelerator))
        dbusmenu_menuitem_property_set_variant(raw, DBUSMENU_MENUITEM_PROP_SHORTCUT, shortcut);
    if (s.kind == MenuItemSpec::Kind::kSubmenu) {
      dbusmenu_menuitem_property_set(raw, DBUSMENU_MENUITEM_PROP_CHILD_DISPLAY,
                                     DBUSMENU_MENUITEM_CHILD_DISPLAY_SUBMENU);
      // The submenu's own children get entries and handlers; the submenu itself gets neither and
      // is never activated through on_item_.
      add_items(raw, s.items);
    } else if (s.kind != MenuItemSpec::Kind::kSeparator) {
      // Each entry lives in a unique_ptr, so its address, passed to the handler as data, stays
      // fixed as items_ grows.
      auto entry =
          std::make_unique<Item>(Item{this, s.id, raw, s.kind == MenuItemSpec::Kind::kCheck});
      entry->handler = g_signal_connect(raw, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                                        G_CALLBACK(+[](DbusmenuMenuitem*, guint, gpointer data) {
                                          auto* self = static_cast<Item*>(data);
                                          // on_item_ may be empty, in which case activation does
                                          // nothing.
                                          if (self->menu->on_item_) self->menu->on_item_(self->id);
                                        }),
                                        entry.get());
      items_.push_back(std::move(entry));
    }
    dbusmenu_menuitem_child_append(parent, raw);  // the parent takes its own reference
  }
}

void DbusMenu::set_checked(const std::string& item_id, bool checked) {
  // Every check entry with this id is updated. An id that belongs only to plain items changes
  // nothing.
  for (auto& item : items_)
    if (item->id == item_id && item->check)
      dbusmenu_menuitem_property_set_int(item->item, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
                                         checked ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED
                                                 : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
}

void DbusMenu::set_accelerator(const std::string& item_id, const std::string& accelerator) {
  for (auto& item : items_) {
    if (item->id != item_id) continue;
    // An empty or unusable accelerator removes the shortcut from every entry with this id.
    GVariant* shortcut = accelerator.empty() ? nullptr : shortcut_variant(accelerator);
    if (shortcut)
      dbusmenu_menuitem_property_set_variant(item->item, DBUSMENU_MENUITEM_PROP_SHORTCUT, shortcut);
    else
      dbusmenu_menuitem_property_remove(item->item, DBUSMENU_MENUITEM_PROP_SHORTCUT);
  }
}

}  // namespace host::gtk
