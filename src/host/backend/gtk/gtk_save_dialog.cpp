#include "host/backend/gtk/gtk_save_dialog.h"

#include <gtk/gtk.h>

#include <filesystem>

#include "host/backend/gtk/gobject_ptr.h"

namespace host::gtk {
namespace {

struct Pending {
  GtkFileChooserNative* chooser;
  std::function<void(std::optional<std::string>)> done;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  std::optional<std::string> path;
  if (response == GTK_RESPONSE_ACCEPT) {
    GCharPtr file(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
    if (file) path = file.get();
  }
  auto done = std::move(pending->done);
  g_signal_handlers_disconnect_by_data(dialog, pending);
  g_object_unref(pending->chooser);
  delete pending;
  if (done) done(std::move(path));
}

}  // namespace

void show_save_dialog(SaveDialogOptions options,
                      std::function<void(std::optional<std::string>)> done) {
  GtkWindow* parent = nullptr;
  // Over the program's active window, when it has one.
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* l = toplevels; l; l = l->next)
    if (gtk_window_is_active(GTK_WINDOW(l->data))) parent = GTK_WINDOW(l->data);
  g_list_free(toplevels);

  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(options.title.empty() ? "Save" : options.title.c_str(), parent,
                                  GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
  GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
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
  auto* pending = new Pending{chooser, std::move(done)};
  g_signal_connect(chooser, "response", G_CALLBACK(&on_response), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace host::gtk
