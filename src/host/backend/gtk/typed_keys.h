#pragma once
// Whether the keys typed into a web view have reached its page. The web view hands the page one
// key at a time, each once the page has taken the last, and pointer events on a way of their own:
// a click can reach the page before keys typed just before it. So each press of the user's sends
// a marker key behind the keys taken so far; the web view hands a key that the page leaves alone
// back to the window once the page has had it, and when the marker comes back, so have those
// keys. Only a press of the user's sends one: the page sees every key as the user's gesture, one
// it could use to write the clipboard. Main thread only.
#include <webkit2/webkit2.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

namespace host::gtk {

class TypedKeys {
 public:
  // Sends a marker at each real primary press on `view`.
  explicit TypedKeys(WebKitWebView* view);
  ~TypedKeys();
  TypedKeys(const TypedKeys&) = delete;
  TypedKeys& operator=(const TypedKeys&) = delete;

  // `done(true)` once the keys typed before now have reached the page; false when that is not
  // known in time, or the view is gone.
  void when_in(std::function<void(bool)> done);
  // Markers sent to a page that is gone never come back: every question is answered no.
  void forget();
  // The view is going: its handlers and timer with it; questions left are dropped unanswered.
  void detach();

 private:
  void send_marker(guint32 time);
  // Answers the questions whose marker has come back; with `all`, every one (no).
  void settle(bool all);
  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data);
  static gboolean on_key_back(GtkWidget*, GdkEventKey* event, gpointer data);
  static gboolean on_sweep(gpointer data);

  WebKitWebView* view_;
  // Markers sent and not yet back, oldest first, and the page's questions waiting for them.
  struct Marker {
    uint64_t sequence;
    guint32 time;
  };
  struct Wait {
    uint64_t marker;  // the last marker sent when the page asked
    gint64 until;
    std::function<void(bool)> done;
  };
  std::deque<Marker> markers_;
  uint64_t markers_sent_ = 0;
  std::vector<Wait> waits_;
  guint sweep_ = 0;
};

}  // namespace host::gtk
