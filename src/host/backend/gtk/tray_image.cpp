#include "host/backend/gtk/tray_image.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <span>
#include <string_view>

namespace host::gtk {
namespace {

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

// The icon goes both loose in the theme folder (a host that searches only this folder) and
// under hicolor (a host that adds the folder to its theme's search path).
std::expected<std::string, std::string> write_theme(const UserOnlyFolder& folder,
                                                    const std::string& name,
                                                    const std::string& svg) {
  auto themes = folder.subfolder("icons");
  if (!themes) return std::unexpected(themes.error());
  auto hicolor = themes->subfolder("hicolor");
  if (!hicolor) return std::unexpected(hicolor.error());
  auto scalable = hicolor->subfolder("scalable");
  if (!scalable) return std::unexpected(scalable.error());
  auto status = scalable->subfolder("status");
  if (!status) return std::unexpected(status.error());
  if (auto done = themes->write(name + ".svg", svg); !done) return std::unexpected(done.error());
  if (auto done = status->write(name + ".svg", svg); !done) return std::unexpected(done.error());
  return themes->path();
}

}  // namespace

std::string safe_name(const std::string& text) {
  std::string out;
  for (unsigned char c : text) out += std::isalnum(c) ? static_cast<char>(c) : '_';
  return out.empty() ? "tray" : out;
}

std::expected<TrayImage, std::string> prepare_tray_image(const std::vector<uint8_t>& png,
                                                         const std::string& id, bool as_template,
                                                         const std::string& app_identifier) {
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
  TrayImage image;
  image.pixbuf.reset(GDK_PIXBUF(g_object_ref(pixbuf)));
  if (!as_template) return image;

  const std::string app_name = safe_name(app_identifier);
  const std::string name = app_name + "-tray-" + safe_name(id) + "-symbolic";
  const std::string svg = symbolic_svg(pixbuf);
  using Candidate = std::expected<UserOnlyFolder, std::string> (*)(const std::string& program,
                                                                   const std::string& app_name);
  const Candidate candidates[] = {
      [](const std::string&, const std::string& app_name) {
        return UserOnlyFolder::open(g_get_user_runtime_dir(), app_name);
      },
      [](const std::string& program, const std::string&) {
        // Inside the cache folder the web view already keeps under the program's name, so the
        // program has one folder there; a new account may not have the cache folder yet.
        g_mkdir_with_parents(g_get_user_cache_dir(), 0700);
        auto own = UserOnlyFolder::open(g_get_user_cache_dir(), program);
        if (!own) return own;
        return own->subfolder("tray");
      },
      [](const std::string&, const std::string& app_name) {
        return UserOnlyFolder::create_unique(g_get_tmp_dir(), app_name);
      },
  };
  // Without XDG_RUNTIME_DIR, GLib gives the cache folder as the runtime folder: the icon then
  // goes into the program's own folder there, not into a second one beside it.
  const bool has_runtime =
      std::string_view(g_get_user_runtime_dir()) != std::string_view(g_get_user_cache_dir());
  for (Candidate candidate : std::span(candidates).subspan(has_runtime ? 0 : 1)) {
    auto folder = candidate(app_identifier, app_name);
    std::expected<std::string, std::string> themes =
        folder ? write_theme(*folder, name, svg) : std::unexpected(folder.error());
    if (!themes) {
      // Only a folder that is not what it should be gets here (another user's, a link); the
      // next one serves, and the user learns why the usual place was passed over.
      std::fprintf(stderr, "tray icon folder not used: %s\n", themes.error().c_str());
      continue;
    }
    image.icon_name = name;
    image.theme_path = *themes;
    image.folder = std::move(*folder);
    return image;
  }
  return image;  // the pixels alone
}

GVariant* tray_pixmaps(GdkPixbuf* pixbuf) {
  GObjectPtr<GdkPixbuf> rgba(gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0));
  const int width = gdk_pixbuf_get_width(rgba.get());
  const int height = gdk_pixbuf_get_height(rgba.get());
  const int stride = gdk_pixbuf_get_rowstride(rgba.get());
  const guchar* pixels = gdk_pixbuf_read_pixels(rgba.get());
  std::vector<guchar> argb(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    const guchar* row = pixels + static_cast<ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      guchar* out = &argb[(static_cast<std::size_t>(y) * width + x) * 4];
      out[0] = row[x * 4 + 3];
      out[1] = row[x * 4 + 0];
      out[2] = row[x * 4 + 1];
      out[3] = row[x * 4 + 2];
    }
  }
  GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
  g_variant_builder_add(&list, "(ii@ay)", width, height, bytes);
  return g_variant_builder_end(&list);
}

}  // namespace host::gtk
