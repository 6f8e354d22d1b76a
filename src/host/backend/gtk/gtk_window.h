#pragma once
// GTK windows, each holding one WebKit web view of our private scheme. Main thread only.
#include <gtk/gtk.h>

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/backend/backend.h"
#include "host/backend/gtk/web_context.h"

namespace host::gtk {

// The live windows and whether the program shows in the taskbar (the activation policy).
class WindowList {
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

std::expected<std::unique_ptr<NativeWindow>, std::string> create_window(NativeWindowSpec spec,
                                                                        WindowList& list);

// The page's transport in our web views: the script message handler with reply, and posts to
// the private scheme for long messages (see Backend::page_transport_script, bridge_post.h).
std::string page_transport_script();

// "scheme://host[:port]" of a URL, "null" when it has none (about:blank, data:).
std::string origin_of(const char* uri);

}  // namespace host::gtk
