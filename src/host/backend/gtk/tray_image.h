#pragma once
// The tray image in the forms a panel takes: a symbolic icon in an icon-theme folder of our own
// (a template image, which the panel draws in its own text colour), and plain pixels. Main
// thread only.
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "host/backend/gtk/gobject_ptr.h"
#include "host/base/user_only_folder.h"

typedef struct _GdkPixbuf GdkPixbuf;
typedef struct _GVariant GVariant;

namespace host::gtk {

// "org.example.app" → "org_example_app": a name safe in file names and icon names.
std::string safe_name(const std::string& text);

struct TrayImage {
  GObjectPtr<GdkPixbuf> pixbuf;
  // For a template image whose icon could be written: the icon's name and the folder to add to
  // the icon theme's search path. Empty otherwise; then the pixels are the icon.
  std::string icon_name;
  std::string theme_path;
  std::optional<UserOnlyFolder> folder;  // keeps a temporary folder until the tray goes
};

// Decodes the PNG (an error for bytes that are none). For a template image the symbolic icon is
// written into the first private folder that can be had: below the runtime folder, in the
// program's own folder of the cache folder, or a new temporary one, each named after
// `app_identifier`. Failing all three costs only the recolouring.
std::expected<TrayImage, std::string> prepare_tray_image(const std::vector<uint8_t>& png,
                                                         const std::string& id, bool as_template,
                                                         const std::string& app_identifier);

// The StatusNotifierItem's pixmap list, a(iiay): one ARGB32 image in network byte order.
GVariant* tray_pixmaps(GdkPixbuf* pixbuf);

}  // namespace host::gtk
