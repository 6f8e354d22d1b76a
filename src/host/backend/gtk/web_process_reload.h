#pragma once
// The page's process is gone (killed, out of memory, crashed): the view shows its last picture
// and takes no input until a page is loaded again. It is, a moment later; a page whose process
// keeps ending is given up after a few tries. Main thread only.
#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <vector>

namespace host::gtk {

class WebProcessReload {
 public:
  // On the end of `view`'s web process, `lost` runs at once (what was tied to the page goes),
  // then `load` a moment later, unless the view has gone meanwhile. `label` names the window.
  WebProcessReload(WebKitWebView* view, std::string label, std::function<void()> lost,
                   std::function<void()> load);
  ~WebProcessReload();
  WebProcessReload(const WebProcessReload&) = delete;
  WebProcessReload& operator=(const WebProcessReload&) = delete;

  // A page given up on gets one more chance each time the user asks for the window.
  void user_asked();
  // The view is going: its handler and timer with it.
  void detach();

 private:
  static void on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                            gpointer data);
  static gboolean on_reload(gpointer data);

  WebKitWebView* view_;
  std::string label_;
  std::function<void()> lost_;
  std::function<void()> load_;
  std::vector<gint64> page_ends_;  // when the page's process ended, within the last minute
  guint reload_timer_ = 0;
  bool gave_up_ = false;
};

}  // namespace host::gtk
