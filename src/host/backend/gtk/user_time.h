#pragma once
// The X time of the user's action that the main loop is answering. A window manager grants the
// focus to a window that asks for it with the time of a user action newer than the last one it
// saw elsewhere; asked with time 0 (what GTK gives outside one of its own events) it keeps the
// focus where it is. The shortcut, a second start and the like come as X key events, D-Bus calls
// or notification signals, none of them a GTK event: they say their time here. Main thread only.
#include <gdk/gdk.h>

namespace host::gtk {

// Marks the time of the action being handled for as long as it lives; 0 marks nothing.
class UserActionTime {
 public:
  explicit UserActionTime(guint32 time);
  ~UserActionTime();
  UserActionTime(const UserActionTime&) = delete;
  UserActionTime& operator=(const UserActionTime&) = delete;

 private:
  guint32 previous_;
};

// The time to present `window` with: the action's marked time, else the time of the GTK event
// being handled, else the X server's time now (the action is what the loop is doing right now).
guint32 user_action_time(GdkWindow* window);

// The time in a startup notification id ("…_TIME<n>"), or 0.
guint32 startup_id_time(const char* startup_id);

}  // namespace host::gtk
