/*
 * Holds the marked action time in one file-level value that UserActionTime objects set and restore
 * in nesting order; user_action_time falls back from it to GTK's event time, then to the X
 * server's.
 */
#include "host/backend/gtk/user_time.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <cstring>

namespace host::gtk {
namespace {

guint32 marked = 0;

}  // namespace

UserActionTime::UserActionTime(guint32 time) : previous_(marked) {
  if (time != 0) marked = time;
}

UserActionTime::~UserActionTime() { marked = previous_; }

guint32 user_action_time(GdkWindow* window) {
  if (marked != 0) return marked;
  if (const guint32 event = gtk_get_current_event_time(); event != GDK_CURRENT_TIME) return event;
  if (window && GDK_IS_X11_WINDOW(window)) return gdk_x11_get_server_time(window);
  return GDK_CURRENT_TIME;
}

guint32 startup_id_time(const char* startup_id) {
  if (!startup_id) return 0;
  const char* at = std::strstr(startup_id, "_TIME");
  if (!at) return 0;
  at += std::strlen("_TIME");
  // A digit must follow the marker at once, so a sign or space that strtoull would skip gives 0;
  // "x_TIME42" gives 42, and "x_TIME42a" gives 0.
  if (*at < '0' || *at > '9') return 0;
  char* end = nullptr;
  const unsigned long long time = std::strtoull(at, &end, 10);
  if (end == at || *end != '\0' || time > G_MAXUINT32) return 0;
  return static_cast<guint32>(time);
}

}  // namespace host::gtk
