/*
 * Records each live window with its always-skip flag and sets the window's skip-taskbar hint from
 * skip_taskbar, on add and again for every window when set_taskbar_presence changes.
 */
#include "host/backend/gtk/taskbar_windows.h"

#include <algorithm>

namespace host::gtk {

void TaskbarWindows::add(GtkWindow* window, bool always_skip) {
  entries_.push_back({window, always_skip});
  gtk_window_set_skip_taskbar_hint(window, skip_taskbar(always_skip));
}

void TaskbarWindows::remove(GtkWindow* window) {
  std::erase_if(entries_, [window](const Entry& e) { return e.window == window; });
}

void TaskbarWindows::set_taskbar_presence(bool regular) {
  regular_ = regular;
  for (const Entry& e : entries_)
    gtk_window_set_skip_taskbar_hint(e.window, skip_taskbar(e.always_skip));
}

}  // namespace host::gtk
