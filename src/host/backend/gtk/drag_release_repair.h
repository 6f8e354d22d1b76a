#pragma once
// The button release a window's move takes from its web view. The window manager (or, without
// one, GDK's own move) takes the pointer for the move, and the button's release with it: the web
// view would go on believing the button held, and take the next press for a change of buttons,
// no press. It is told of the release once the button is seen up, however the move ended (moved
// or not, cancelled), and at the latest just before the next press reaches it. Main thread only.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>

namespace host::gtk {

class DragReleaseRepair {
 public:
  struct Press {
    guint button;
    double x_root;
    double y_root;
    guint32 time;
  };

  // Watches the primary presses and releases on `view`, which fills `window`.
  DragReleaseRepair(GtkWidget* window, WebKitWebView* view);
  ~DragReleaseRepair();
  DragReleaseRepair(const DragReleaseRepair&) = delete;
  DragReleaseRepair& operator=(const DragReleaseRepair&) = delete;

  // The primary press a move may begin with: the last one, while its button is still down.
  std::optional<Press> held_press();
  // A move began with that press: the view is owed its release.
  void owe_release();
  // The page is gone, and what it was told of the button with it.
  void forget();
  // The view is going: its handlers and timer with it.
  void detach();

 private:
  static gboolean on_release_watch(gpointer data);
  void stop_release_watch();
  void pay_release(guint32 time);
  bool primary_button_down() const;
  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data);
  static gboolean on_button_release(GtkWidget*, GdkEventButton* event, gpointer data);

  struct GdkEventFree {
    void operator()(GdkEvent* event) const { gdk_event_free(event); }
  };

  GtkWidget* window_;
  WebKitWebView* view_;
  std::optional<Press> press_;
  // The last primary press, the model of a release the view missed.
  std::unique_ptr<GdkEvent, GdkEventFree> press_event_;
  gint64 press_seen_us_ = 0;
  bool release_owed_ = false;
  guint release_watch_ = 0;
};

}  // namespace host::gtk
