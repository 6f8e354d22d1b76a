#include "host/backend/gtk/gtk_tray.h"

#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <vector>

#include "host/backend/gtk/gobject_ptr.h"
#include "host/backend/gtk/gtk_shortcut.h"

// AppIndicator subclass: the only way to take part in the XEmbed fallback is its class hooks.
struct ZizoIndicator {
  AppIndicator parent;
};
struct ZizoIndicatorClass {
  AppIndicatorClass parent_class;
};

G_BEGIN_DECLS
GType zizo_indicator_get_type();
G_END_DECLS

namespace host::gtk {
namespace {

constexpr const char* kTrayKey = "zizo-tray";

std::string safe_name(const std::string& text) {
  std::string out;
  for (unsigned char c : text) out += std::isalnum(c) ? static_cast<char>(c) : '_';
  return out.empty() ? "tray" : out;
}

// A template image is drawn by its alpha alone, in the panel's own colour. Linux panels do that
// for symbolic icons of an icon theme, so the image becomes one: each alpha level one path of
// its pixels in the symbolic grey, which the panel's icon loader replaces with its foreground
// colour. One path per level keeps neighbouring pixels free of seams when it is scaled.
std::string symbolic_svg(GdkPixbuf* pixbuf) {
  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  std::map<int, std::string> levels;  // alpha → path data
  for (int y = 0; y < height; ++y) {
    const guchar* row = pixels + static_cast<ptrdiff_t>(y) * stride;
    for (int x = 0; x < width;) {
      const int a = alpha ? row[x * channels + channels - 1] : 255;
      int end = x + 1;
      while (end < width && (alpha ? row[end * channels + channels - 1] : 255) == a) ++end;
      if (a > 0)
        levels[a] += "M" + std::to_string(x) + " " + std::to_string(y) + "h" +
                     std::to_string(end - x) + "v1h-" + std::to_string(end - x) + "z";
      x = end;
    }
  }
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) +
                    "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " +
                    std::to_string(width) + " " + std::to_string(height) + "\">\n";
  for (const auto& [a, d] : levels) {
    char opacity[16];
    std::snprintf(opacity, sizeof opacity, "%.4g", a / 255.0);
    svg +=
        "<path fill=\"#bebebe\" fill-opacity=\"" + std::string(opacity) + "\" d=\"" + d + "\"/>\n";
  }
  return svg + "</svg>\n";
}

bool write_file(const std::filesystem::path& file, const std::string& text) {
  return g_file_set_contents(file.c_str(), text.data(), static_cast<gssize>(text.size()), nullptr);
}

// How the indicator names its image: a file path, or an icon name in a folder of our own.
struct TrayImage {
  std::string file;        // the PNG as given
  std::string icon_name;   // a symbolic icon, for template images
  std::string theme_path;  // the icon-theme folder that holds it
};

// AppIndicator takes a file path or an icon name, not pixels: the image is decoded (which checks
// it) and written where only this user can read it.
std::expected<TrayImage, std::string> write_icon(const std::vector<uint8_t>& png,
                                                 const std::string& id, bool as_template) {
  GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
  GError* raw = nullptr;
  if (!gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), &raw) ||
      !gdk_pixbuf_loader_close(loader.get(), &raw)) {
    GErrorPtr error(raw);
    return std::unexpected(std::string("invalid tray image: ") +
                           (error ? error->message : "not a PNG image"));
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (!pixbuf) return std::unexpected("invalid tray image: no pixels");
  const char* app = g_get_prgname();
  const std::string app_name = safe_name(app ? app : "quelto-zizo-rerired");
  std::filesystem::path dir = std::filesystem::path(g_get_user_runtime_dir()) / app_name;
  if (g_mkdir_with_parents(dir.c_str(), 0700) != 0)
    return std::unexpected("cannot create the tray image folder " + dir.string());
  TrayImage image;
  const std::filesystem::path file = dir / ("tray-" + safe_name(id) + ".png");
  if (!gdk_pixbuf_save(pixbuf, file.c_str(), "png", &raw, nullptr)) {
    GErrorPtr error(raw);
    return std::unexpected("cannot write the tray image: " +
                           std::string(error ? error->message : file.string()));
  }
  image.file = file.string();
  if (!as_template) return image;
  // The icon goes both loose in the folder (a host that searches only this folder) and under
  // hicolor (a host that adds the folder to its theme's search path).
  const std::filesystem::path themes = dir / "icons";
  const std::filesystem::path status = themes / "hicolor" / "scalable" / "status";
  if (g_mkdir_with_parents(status.c_str(), 0700) != 0)
    return std::unexpected("cannot create the tray icon folder " + status.string());
  const std::string name = app_name + "-tray-" + safe_name(id) + "-symbolic";
  const std::string svg = symbolic_svg(pixbuf);
  if (!write_file(themes / (name + ".svg"), svg) || !write_file(status / (name + ".svg"), svg))
    return std::unexpected("cannot write the tray icon into " + themes.string());
  image.icon_name = name;
  image.theme_path = themes.string();
  return image;
}

class GtkTray;
thread_local GtkTray* t_constructing = nullptr;

class GtkTray final : public Tray {
 public:
  GtkTray(TraySpec spec, TrayImage image) : spec_(std::move(spec)), image_(std::move(image)) {}

  ~GtkTray() override {
    for (auto& item : items_) g_signal_handlers_disconnect_by_data(item->widget, item.get());
    if (indicator_) {
      app_indicator_set_status(indicator_.get(), APP_INDICATOR_STATUS_PASSIVE);
      indicator_.reset();  // takes our fallback icon down through the class hook
    }
    if (menu_) {
      gtk_widget_destroy(menu_);
      g_object_unref(menu_);
    }
  }

  void build() {
    std::string id =
        safe_name(spec_.id.empty() ? (g_get_prgname() ? g_get_prgname() : "tray") : spec_.id);
    // The theme folder is also where our own fallback icon looks its image up.
    if (!image_.theme_path.empty())
      gtk_icon_theme_append_search_path(gtk_icon_theme_get_default(), image_.theme_path.c_str());
    const std::string& icon = image_.icon_name.empty() ? image_.file : image_.icon_name;
    t_constructing = this;
    indicator_.reset(APP_INDICATOR(g_object_new(
        zizo_indicator_get_type(), "id", id.c_str(), "category", "ApplicationStatus",
        "icon-theme-path", image_.theme_path.empty() ? nullptr : image_.theme_path.c_str(),
        "icon-name", icon.c_str(), nullptr)));
    t_constructing = nullptr;
    menu_ = build_menu(spec_.menu);
    g_object_ref_sink(menu_);
    gtk_widget_show_all(menu_);
    app_indicator_set_menu(indicator_.get(), GTK_MENU(menu_));
    // A StatusNotifier host shows the menu on a click of the icon and tells the program of no
    // click itself. Its middle click reaches AppIndicator's "secondary activate target" only
    // when that target is a visible item of the menu, which would put an item in the menu
    // that the program never asked for; so on such a desktop the icon has the menu only. Our
    // XEmbed fallback icon below passes its left click on.
    if (!spec_.tooltip.empty()) app_indicator_set_title(indicator_.get(), spec_.tooltip.c_str());
    app_indicator_set_status(indicator_.get(), APP_INDICATOR_STATUS_ACTIVE);
  }

  void set_checked(const std::string& item_id, bool checked) override {
    for (auto& item : items_) {
      if (item->id != item_id || !GTK_IS_CHECK_MENU_ITEM(item->widget)) continue;
      // Setting the state activates the item; the program's handler must not hear about it.
      g_signal_handler_block(item->widget, item->handler);
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item->widget), checked);
      g_signal_handler_unblock(item->widget, item->handler);
    }
  }

  // The XEmbed fallback: an icon of our own, so its left click reaches the program.
  GtkStatusIcon* make_status_icon() {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GtkStatusIcon* icon = image_.icon_name.empty()
                              ? gtk_status_icon_new_from_file(image_.file.c_str())
                              : gtk_status_icon_new_from_icon_name(image_.icon_name.c_str());
    gtk_status_icon_set_tooltip_text(icon, spec_.tooltip.c_str());
    gtk_status_icon_set_title(icon, spec_.tooltip.c_str());
    g_signal_connect(icon, "activate", G_CALLBACK(&GtkTray::on_status_activate), this);
    g_signal_connect(icon, "popup-menu", G_CALLBACK(&GtkTray::on_status_popup), this);
    gtk_status_icon_set_visible(icon, TRUE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    return icon;
  }

  void drop_status_icon(GtkStatusIcon* icon) {
    g_signal_handlers_disconnect_by_data(icon, this);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_status_icon_set_visible(icon, FALSE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_object_unref(icon);
  }

 private:
  struct Item {
    GtkTray* tray;
    std::string id;
    GtkWidget* widget;
    gulong handler = 0;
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
      if (!s.accelerator.empty()) show_accelerator(widget, s.accelerator);
      if (s.kind != MenuItemSpec::Kind::kSeparator && s.kind != MenuItemSpec::Kind::kSubmenu) {
        auto item = std::make_unique<Item>(Item{this, s.id, widget});
        item->handler =
            g_signal_connect(widget, "activate", G_CALLBACK(&GtkTray::on_item), item.get());
        items_.push_back(std::move(item));
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
    }
    return menu;
  }

  // The accelerator is only shown beside the item (and passed to the StatusNotifier host): the
  // group belongs to no window, so the keys do nothing through it.
  void show_accelerator(GtkWidget* widget, const std::string& accelerator) {
    auto keys = keybinder_accelerator(accelerator);
    if (!keys) return;
    guint key = 0;
    GdkModifierType mods{};
    gtk_accelerator_parse(keys->c_str(), &key, &mods);
    if (key == 0) return;
    if (!accel_group_) accel_group_.reset(gtk_accel_group_new());
    gtk_widget_add_accelerator(widget, "activate", accel_group_.get(), key, mods,
                               GTK_ACCEL_VISIBLE);
  }

  void clicked() {
    // Only the release reaches us here: the icon gives no press of its own.
    if (spec_.on_click) spec_.on_click(1, false);
  }

  static void on_item(GtkMenuItem*, gpointer data) {
    auto* item = static_cast<Item*>(data);
    if (item->tray->spec_.on_menu) item->tray->spec_.on_menu(item->id);
  }
  static void on_status_activate(GtkStatusIcon*, gpointer data) {
    static_cast<GtkTray*>(data)->clicked();
  }
  static void on_status_popup(GtkStatusIcon*, guint, guint, gpointer data) {
    auto* self = static_cast<GtkTray*>(data);
    gtk_menu_popup_at_pointer(GTK_MENU(self->menu_), nullptr);
  }

  TraySpec spec_;
  TrayImage image_;
  GObjectPtr<AppIndicator> indicator_;
  GtkWidget* menu_ = nullptr;  // one reference of ours
  GObjectPtr<GtkAccelGroup> accel_group_;
  std::vector<std::unique_ptr<Item>> items_;
};

}  // namespace

std::expected<std::unique_ptr<Tray>, std::string> create_tray(TraySpec spec) {
  auto icon = write_icon(spec.png, spec.id, spec.icon_as_template);
  if (!icon) return std::unexpected(icon.error());
  auto tray = std::make_unique<GtkTray>(std::move(spec), std::move(*icon));
  tray->build();
  return tray;
}

namespace {
void bind_constructing(GObject* indicator) {
  g_object_set_data(G_OBJECT(indicator), kTrayKey, t_constructing);
}
GtkTray* tray_of(AppIndicator* indicator) {
  return static_cast<GtkTray*>(g_object_get_data(G_OBJECT(indicator), kTrayKey));
}
}  // namespace

}  // namespace host::gtk

G_DEFINE_TYPE(ZizoIndicator, zizo_indicator, APP_INDICATOR_TYPE)

static GtkStatusIcon* zizo_indicator_fallback(AppIndicator* indicator) {
  if (auto* tray = host::gtk::tray_of(indicator)) return tray->make_status_icon();
  return nullptr;
}

static void zizo_indicator_unfallback(AppIndicator* indicator, GtkStatusIcon* icon) {
  if (!icon) return;
  if (auto* tray = host::gtk::tray_of(indicator)) {
    tray->drop_status_icon(icon);
  } else {
    g_object_unref(icon);
  }
}

static void zizo_indicator_class_init(ZizoIndicatorClass* klass) {
  auto* indicator_class = reinterpret_cast<AppIndicatorClass*>(klass);
  indicator_class->fallback = &zizo_indicator_fallback;
  indicator_class->unfallback = &zizo_indicator_unfallback;
}

static void zizo_indicator_init(ZizoIndicator* self) {
  host::gtk::bind_constructing(G_OBJECT(self));
}
