#include "host/backend/gtk/gtk_tray.h"

#include <gtk/gtk.h>

#include <utility>
#include <vector>

#include "host/backend/gtk/dbus_menu.h"
#include "host/backend/gtk/gobject_ptr.h"
#include "host/backend/gtk/gtk_shortcut.h"
#include "host/backend/gtk/status_notifier_item.h"
#include "host/backend/gtk/tray_image.h"

namespace host::gtk {
namespace {

constexpr const char* kMenuPath = "/MenuBar";

// One icon, two ways to a panel: a StatusNotifierItem for panels with a StatusNotifier host,
// and an XEmbed icon (GtkStatusIcon) for the system trays of older panels, shown only while no
// StatusNotifierWatcher has the item. The same menu is exported over D-Bus for the first and
// kept as a GtkMenu for the second (and for a host that asks the item to show its own menu).
class GtkTray final : public Tray {
 public:
  GtkTray(TraySpec spec, TrayImage image) : spec_(std::move(spec)), image_(std::move(image)) {}

  ~GtkTray() override {
    item_.reset();
    dbus_menu_.reset();
    drop_status_icon();
    for (auto& item : items_) g_signal_handler_disconnect(item->widget, item->handler);
    if (menu_) {
      gtk_widget_destroy(menu_);
      g_object_unref(menu_);
    }
  }

  void build() {
    // The theme folder is also where the XEmbed icon looks its image up.
    if (!image_.theme_path.empty())
      gtk_icon_theme_append_search_path(gtk_icon_theme_get_default(), image_.theme_path.c_str());
    menu_ = build_menu(spec_.menu);
    g_object_ref_sink(menu_);
    gtk_widget_show_all(menu_);

    dbus_menu_ = std::make_unique<DbusMenu>(kMenuPath, spec_.menu, [this](const std::string& id) {
      if (spec_.on_menu) spec_.on_menu(id);
    });
    StatusNotifierItem::Properties properties{
        .id = safe_name(spec_.id.empty() ? (g_get_prgname() ? g_get_prgname() : "tray") : spec_.id),
        .title = spec_.tooltip,
        .icon_name = image_.icon_name,
        .icon_theme_path = image_.theme_path,
        .icon_pixmaps = image_.icon_name.empty() ? tray_pixmaps(image_.pixbuf.get()) : nullptr,
        .menu_path = kMenuPath,
    };
    StatusNotifierItem::Handlers handlers{
        .activate = [this] { clicked(1); },
        .secondary_activate = [this] { clicked(2); },
        .context_menu = [this](int x, int y) { popup_at(x, y); },
        .hosted =
            [this](bool hosted) {
              if (hosted)
                drop_status_icon();
              else
                show_status_icon();
            },
    };
    auto item = StatusNotifierItem::create(std::move(properties), std::move(handlers));
    if (item)
      item_ = std::move(*item);
    else
      show_status_icon();  // no bus: the XEmbed icon is the only one there can be
  }

  void set_checked(const std::string& item_id, bool checked) override {
    for (auto& item : items_) {
      if (item->id != item_id || !GTK_IS_CHECK_MENU_ITEM(item->widget)) continue;
      // Setting the state activates the item; the program's handler must not hear about it.
      g_signal_handler_block(item->widget, item->handler);
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item->widget), checked);
      g_signal_handler_unblock(item->widget, item->handler);
    }
    if (dbus_menu_) dbus_menu_->set_checked(item_id, checked);
  }

  void set_accelerator(const std::string& item_id, const std::string& accelerator) override {
    for (auto& item : items_) {
      if (item->id != item_id) continue;
      if (item->accel_key != 0)
        gtk_widget_remove_accelerator(item->widget, accel_group_.get(), item->accel_key,
                                      item->accel_mods);
      item->accel_key = 0;
      if (!accelerator.empty()) show_accelerator(*item, accelerator);
    }
    if (dbus_menu_) dbus_menu_->set_accelerator(item_id, accelerator);
  }

 private:
  struct Item {
    GtkTray* tray;
    std::string id;
    GtkWidget* widget;
    gulong handler = 0;
    guint accel_key = 0;
    GdkModifierType accel_mods{};
  };

  GtkWidget* build_menu(const std::vector<MenuItemSpec>& specs) {
    GtkWidget* menu = gtk_menu_new();
    for (const MenuItemSpec& s : specs) {
      GtkWidget* widget = nullptr;
      switch (s.kind) {
        case MenuItemSpec::Kind::kSeparator:
          widget = gtk_separator_menu_item_new();
          break;
        case MenuItemSpec::Kind::kCheck:
          widget = gtk_check_menu_item_new_with_label(s.text.c_str());
          gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), s.checked);
          break;
        case MenuItemSpec::Kind::kSubmenu:
          widget = gtk_menu_item_new_with_label(s.text.c_str());
          gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), build_menu(s.items));
          break;
        case MenuItemSpec::Kind::kNormal:
        case MenuItemSpec::Kind::kPredefined:
          widget = gtk_menu_item_new_with_label(s.text.c_str());
          break;
      }
      gtk_widget_set_sensitive(widget, s.enabled);
      if (s.kind != MenuItemSpec::Kind::kSeparator && s.kind != MenuItemSpec::Kind::kSubmenu) {
        auto item = std::make_unique<Item>(Item{this, s.id, widget});
        item->handler =
            g_signal_connect(widget, "activate", G_CALLBACK(&GtkTray::on_item), item.get());
        if (!s.accelerator.empty()) show_accelerator(*item, s.accelerator);
        items_.push_back(std::move(item));
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
    }
    return menu;
  }

  // The accelerator is only shown beside the item: the group belongs to no window, so the keys
  // do nothing through it.
  void show_accelerator(Item& item, const std::string& accelerator) {
    auto keys = keybinder_accelerator(accelerator);
    if (!keys) return;
    guint key = 0;
    GdkModifierType mods{};
    gtk_accelerator_parse(keys->c_str(), &key, &mods);
    if (key == 0) return;
    if (!accel_group_) accel_group_.reset(gtk_accel_group_new());
    gtk_widget_add_accelerator(item.widget, "activate", accel_group_.get(), key, mods,
                               GTK_ACCEL_VISIBLE);
    item.accel_key = key;
    item.accel_mods = mods;
  }

  void show_status_icon() {
    if (status_icon_) return;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    status_icon_ = image_.icon_name.empty()
                       ? gtk_status_icon_new_from_pixbuf(image_.pixbuf.get())
                       : gtk_status_icon_new_from_icon_name(image_.icon_name.c_str());
    gtk_status_icon_set_tooltip_text(status_icon_, spec_.tooltip.c_str());
    gtk_status_icon_set_title(status_icon_, spec_.tooltip.c_str());
    g_signal_connect(status_icon_, "activate", G_CALLBACK(&GtkTray::on_status_activate), this);
    g_signal_connect(status_icon_, "popup-menu", G_CALLBACK(&GtkTray::on_status_popup), this);
    gtk_status_icon_set_visible(status_icon_, TRUE);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }

  void drop_status_icon() {
    if (!status_icon_) return;
    g_signal_handlers_disconnect_by_data(status_icon_, this);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_status_icon_set_visible(status_icon_, FALSE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_object_unref(status_icon_);
    status_icon_ = nullptr;
  }

  // For a host that asks the item to show its menu itself, at a point of the screen. There is
  // no GTK event behind the request, which the newer popup calls want, so the menu is placed by
  // a position function.
  void popup_at(int x, int y) {
    popup_point_ = {x, y};
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_menu_popup(
        GTK_MENU(menu_), nullptr, nullptr,
        +[](GtkMenu*, gint* x, gint* y, gboolean* push_in, gpointer data) {
          auto* self = static_cast<GtkTray*>(data);
          *x = self->popup_point_.first;
          *y = self->popup_point_.second;
          *push_in = TRUE;  // kept on the screen
        },
        this, 0, gtk_get_current_event_time());
    G_GNUC_END_IGNORE_DEPRECATIONS
  }

  // A click on the icon: only the release reaches us, neither host reports the press.
  void clicked(int button) {
    if (spec_.on_click) spec_.on_click(button, false);
  }

  static void on_item(GtkMenuItem*, gpointer data) {
    auto* item = static_cast<Item*>(data);
    if (item->tray->spec_.on_menu) item->tray->spec_.on_menu(item->id);
  }
  static void on_status_activate(GtkStatusIcon*, gpointer data) {
    static_cast<GtkTray*>(data)->clicked(1);
  }
  static void on_status_popup(GtkStatusIcon*, guint, guint, gpointer data) {
    auto* self = static_cast<GtkTray*>(data);
    gtk_menu_popup_at_pointer(GTK_MENU(self->menu_), nullptr);
  }

  TraySpec spec_;
  TrayImage image_;
  GtkWidget* menu_ = nullptr;  // one reference of ours
  GObjectPtr<GtkAccelGroup> accel_group_;
  std::vector<std::unique_ptr<Item>> items_;
  std::unique_ptr<DbusMenu> dbus_menu_;
  std::unique_ptr<StatusNotifierItem> item_;
  GtkStatusIcon* status_icon_ = nullptr;  // one reference, while no watcher has the item
  std::pair<int, int> popup_point_{0, 0};
};

}  // namespace

std::expected<std::unique_ptr<Tray>, std::string> create_tray(TraySpec spec,
                                                              const std::string& app_identifier) {
  auto image = prepare_tray_image(spec.png, spec.id, spec.icon_as_template, app_identifier);
  if (!image) return std::unexpected(image.error());
  auto tray = std::make_unique<GtkTray>(std::move(spec), std::move(*image));
  tray->build();
  return tray;
}

}  // namespace host::gtk
