#pragma once
// Whether the program's windows show in the taskbar (the activation policy). Main thread only.
#include <gtk/gtk.h>

#include <optional>
#include <vector>

namespace host::gtk {

// The live windows and whether the program shows in the taskbar.
class TaskbarWindows {
 public:
  void add(GtkWindow* window, bool always_skip);
  void remove(GtkWindow* window);
  // Applies to every window now and to windows created later.
  void set_taskbar_presence(bool regular);
  bool skip_taskbar(bool always_skip) const { return always_skip || (regular_ && !*regular_); }

 private:
  struct Entry {
    GtkWindow* window;
    bool always_skip;
  };
  std::vector<Entry> entries_;
  std::optional<bool> regular_;
};

}  // namespace host::gtk
