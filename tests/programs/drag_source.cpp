// A second X client that offers a drag, as a browser or a file manager does, for the desktop
// tests of what a drop on the program's windows does. Usage: drag_source URI
//
// Shows a 120 x 120 window titled "Drag source" at the top-left corner; a drag started in it
// carries URI as a link (text/uri-list, text/x-moz-url) and as text. Reports on standard output,
// one line each: "ready", "pressed" for each button press in it, "data requested <target>" when the
// drop side asks for the data, and "drag ended" or "drag failed <reason>" when the drag is over.
#include <gtk/gtk.h>

#include <cstdio>
#include <string>

namespace {

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

const char* failure_name(GtkDragResult result) {
  switch (result) {
    case GTK_DRAG_RESULT_SUCCESS:
      return "success";
    case GTK_DRAG_RESULT_NO_TARGET:
      return "no-target";
    case GTK_DRAG_RESULT_USER_CANCELLED:
      return "user-cancelled";
    case GTK_DRAG_RESULT_TIMEOUT_EXPIRED:
      return "timeout";
    case GTK_DRAG_RESULT_GRAB_BROKEN:
      return "grab-broken";
    default:
      return "error";
  }
}

enum Target : guint { kUriList, kMozUrl, kText };

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: drag_source URI\n");
    return 2;
  }
  static std::string uri = argv[1];

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Drag source");
  gtk_window_set_default_size(GTK_WINDOW(window), 120, 120);
  gtk_window_move(GTK_WINDOW(window), 0, 0);
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), box);

  const GtkTargetEntry targets[] = {
      {const_cast<gchar*>("text/uri-list"), 0, kUriList},
      {const_cast<gchar*>("text/x-moz-url"), 0, kMozUrl},
      {const_cast<gchar*>("text/plain"), 0, kText},
  };
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, targets, G_N_ELEMENTS(targets),
                      static_cast<GdkDragAction>(GDK_ACTION_COPY | GDK_ACTION_LINK));
  g_signal_connect(box, "drag-data-get",
                   G_CALLBACK(+[](GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint info,
                                  guint, gpointer) {
                     gchar* name = gdk_atom_name(gtk_selection_data_get_target(data));
                     say(std::string("data requested ") + name);
                     g_free(name);
                     if (info == kUriList) {
                       const std::string list = uri + "\r\n";
                       gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                                              reinterpret_cast<const guchar*>(list.data()),
                                              static_cast<gint>(list.size()));
                     } else if (info == kMozUrl) {
                       // UTF-16: the address, a line feed, its title.
                       const std::string text = uri + "\n" + uri;
                       glong length = 0;
                       gunichar2* wide =
                           g_utf8_to_utf16(text.c_str(), -1, nullptr, &length, nullptr);
                       gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                                              reinterpret_cast<const guchar*>(wide),
                                              static_cast<gint>(length * 2));
                       g_free(wide);
                     } else {
                       gtk_selection_data_set_text(data, uri.c_str(), -1);
                     }
                   }),
                   nullptr);
  g_signal_connect(box, "button-press-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventButton*, gpointer) -> gboolean {
                     say("pressed");
                     return FALSE;
                   }),
                   nullptr);
  g_signal_connect(box, "drag-end",
                   G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gpointer) { say("drag ended"); }),
                   nullptr);
  g_signal_connect(
      box, "drag-failed",
      G_CALLBACK(+[](GtkWidget*, GdkDragContext*, GtkDragResult result, gpointer) -> gboolean {
        say(std::string("drag failed ") + failure_name(result));
        return FALSE;
      }),
      nullptr);
  g_signal_connect(window, "map-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
                     say("ready");
                     return FALSE;
                   }),
                   nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
