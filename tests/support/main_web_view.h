#pragma once
// The real program's main window's web view, for the test programs and benchmarks that run
// scripts in its page: the first shown window's. Main thread.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace zizo_test {

inline void find_web_view(GtkWidget* widget, gpointer out) {
  auto** view = static_cast<WebKitWebView**>(out);
  if (*view) return;
  if (WEBKIT_IS_WEB_VIEW(widget)) {
    *view = WEBKIT_WEB_VIEW(widget);
  } else if (GTK_IS_CONTAINER(widget)) {
    gtk_container_forall(GTK_CONTAINER(widget), &find_web_view, out);
  }
}

inline WebKitWebView* main_web_view() {
  WebKitWebView* view = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w && !view; w = w->next)
    if (gtk_widget_get_visible(GTK_WIDGET(w->data))) find_web_view(GTK_WIDGET(w->data), &view);
  g_list_free(windows);
  return view;
}

}  // namespace zizo_test
