#include "host/backend/gtk/gtk_save_dialog.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <filesystem>

#include "host/backend/gtk/gobject_ptr.h"

namespace host::gtk {
namespace {

struct Pending {
  std::function<void(std::optional<std::string>)> done;
};

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  std::optional<std::string> path;
  if (response == GTK_RESPONSE_ACCEPT) {
    GCharPtr file(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
    if (file) path = file.get();
  }
  auto done = std::move(pending->done);
  g_signal_handlers_disconnect_by_data(dialog, pending);
  gtk_widget_destroy(GTK_WIDGET(dialog));
  delete pending;
  if (done) done(std::move(path));
}

// The work area of the monitor that shows the program's active window (else the primary one).
GdkRectangle work_area(GtkWindow* near) {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = nullptr;
  if (near && gtk_widget_get_window(GTK_WIDGET(near)))
    monitor = gdk_display_get_monitor_at_window(display, gtk_widget_get_window(GTK_WIDGET(near)));
  if (!monitor) monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  GdkRectangle area{0, 0, 1024, 768};
  if (monitor) gdk_monitor_get_workarea(monitor, &area);
  return area;
}

}  // namespace

void show_save_dialog(SaveDialogOptions options,
                      std::function<void(std::optional<std::string>)> done) {
  GtkWindow* active = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* l = toplevels; l; l = l->next)
    if (gtk_window_is_active(GTK_WINDOW(l->data))) active = GTK_WINDOW(l->data);
  g_list_free(toplevels);

  // A dialog of our own rather than the native chooser, so that its size and place can be set:
  // GTK's default chooser is about 1100 × 760 and opens centred over its parent, which for the
  // small window near the screen's corner puts half of it off a 1280 × 800 screen. It has no
  // parent for the same reason (window managers centre a dialog over its parent).
  GtkWidget* widget = gtk_file_chooser_dialog_new(
      options.title.empty() ? "Save" : options.title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SAVE,
      "_Cancel", GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
  GtkWindow* window = GTK_WINDOW(widget);
  gtk_dialog_set_default_response(GTK_DIALOG(widget), GTK_RESPONSE_ACCEPT);
  const GdkRectangle area = work_area(active);
  const int width = std::min(800, area.width - 40);
  const int height = std::min(560, area.height - 40);
  // The chooser sizes itself again when it is shown; a maximum size holds against that.
  GdkGeometry limits{};
  limits.max_width = width;
  limits.max_height = height;
  gtk_window_set_geometry_hints(window, nullptr, &limits, GDK_HINT_MAX_SIZE);
  gtk_window_set_default_size(window, width, height);
  gtk_window_move(window, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);

  GtkFileChooser* fc = GTK_FILE_CHOOSER(widget);
  gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
  // A bare file name, or any relative path, is taken from the user's home folder: the folder
  // the program happened to be started in (a terminal's, the login session's) means nothing to
  // the user.
  const std::filesystem::path path(options.default_path);
  const std::filesystem::path folder =
      path.is_absolute() ? path.parent_path()
                         : std::filesystem::path(g_get_home_dir()) / path.parent_path();
  gtk_file_chooser_set_current_folder(fc, folder.c_str());
  if (path.has_filename()) gtk_file_chooser_set_current_name(fc, path.filename().c_str());
  for (const auto& f : options.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) {
      const std::string pattern = ext == "*" ? "*" : "*." + ext;
      gtk_file_filter_add_pattern(filter, pattern.c_str());
    }
    gtk_file_chooser_add_filter(fc, filter);  // takes the floating reference
  }
  auto* pending = new Pending{std::move(done)};
  g_signal_connect(widget, "response", G_CALLBACK(&on_response), pending);
  gtk_window_present(window);
}

}  // namespace host::gtk
