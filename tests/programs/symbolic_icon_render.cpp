// Draws an icon the way a GTK panel draws a tray item's symbolic icon: looked up by name in the
// item's icon-theme folder and recoloured to the panel's text colour.
// Usage: symbolic_icon_render <theme folder> <icon name> <colour> <size> <out.png>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s <theme folder> <icon name> <colour> <size> <out.png>\n",
                 argv[0]);
    return 2;
  }
  gtk_init_check(nullptr, nullptr);
  GtkIconTheme* theme = gtk_icon_theme_new();
  gtk_icon_theme_append_search_path(theme, argv[1]);
  GdkRGBA colour;
  if (!gdk_rgba_parse(&colour, argv[3])) {
    std::fprintf(stderr, "not a colour: %s\n", argv[3]);
    return 2;
  }
  GtkIconInfo* info =
      gtk_icon_theme_lookup_icon(theme, argv[2], std::atoi(argv[4]), GTK_ICON_LOOKUP_FORCE_SIZE);
  if (!info) {
    std::fprintf(stderr, "no icon %s in %s\n", argv[2], argv[1]);
    return 1;
  }
  gboolean symbolic = FALSE;
  GError* error = nullptr;
  GdkPixbuf* pixbuf =
      gtk_icon_info_load_symbolic(info, &colour, nullptr, nullptr, nullptr, &symbolic, &error);
  if (!pixbuf || !gdk_pixbuf_save(pixbuf, argv[5], "png", &error, nullptr)) {
    std::fprintf(stderr, "cannot draw the icon: %s\n", error ? error->message : "?");
    return 1;
  }
  std::printf("%s\n", symbolic ? "symbolic" : "not symbolic");
  return 0;
}
