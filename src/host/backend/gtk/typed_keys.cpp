#include "host/backend/gtk/typed_keys.h"

#include <algorithm>
#include <memory>

namespace host::gtk {
namespace {

// The marker key: it types nothing, no common layout has it, and the web view names it ("F20"),
// where F21 and beyond all come to the page as "Unidentified".
constexpr guint kKeyMarker = GDK_KEY_F20;
// How long a page's question whether its keys are in may wait for the marker, and how many such
// questions and markers on their way the window keeps (markers that never come back, a page
// that stops them, must not pile up).
constexpr gint64 kKeysInMostUs = 5 * G_USEC_PER_SEC;
constexpr guint kKeysInSweepMs = 250;
constexpr size_t kKeysInWaitsMost = 16;
constexpr size_t kMarkersOnTheirWayMost = 64;

struct GdkEventFree {
  void operator()(GdkEvent* event) const { gdk_event_free(event); }
};
using GdkEventPtr = std::unique_ptr<GdkEvent, GdkEventFree>;

}  // namespace

TypedKeys::TypedKeys(WebKitWebView* view) : view_(view) {
  g_signal_connect(view_, "button-press-event", G_CALLBACK(&TypedKeys::on_button_press), this);
  // After the view's own handler: what reaches here the page has had and left alone. (An input
  // method hands the view a key again before the page has it; the view takes that one.)
  g_signal_connect_after(view_, "key-press-event", G_CALLBACK(&TypedKeys::on_key_back), this);
}

TypedKeys::~TypedKeys() { detach(); }

void TypedKeys::detach() {
  if (sweep_) g_source_remove(sweep_);
  sweep_ = 0;
  waits_.clear();
  markers_.clear();
  if (view_) g_signal_handlers_disconnect_by_data(view_, this);
  view_ = nullptr;
}

void TypedKeys::when_in(std::function<void(bool)> done) {
  if (!view_) return done(false);
  if (markers_.empty()) return done(true);
  if (waits_.size() >= kKeysInWaitsMost) return done(false);
  waits_.push_back({markers_sent_, g_get_monotonic_time() + kKeysInMostUs, std::move(done)});
  if (!sweep_) sweep_ = g_timeout_add(kKeysInSweepMs, &TypedKeys::on_sweep, this);
}

void TypedKeys::forget() {
  markers_.clear();
  settle(true);
}

void TypedKeys::send_marker(guint32 time) {
  GdkWindow* target = view_ ? gtk_widget_get_window(GTK_WIDGET(view_)) : nullptr;
  if (!target) return;
  GdkDisplay* display = gdk_window_get_display(target);
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* keyboard = seat ? gdk_seat_get_keyboard(seat) : nullptr;
  guint16 keycode = 0;
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), kKeyMarker, &keys,
                                        &count) &&
      count > 0)
    keycode = static_cast<guint16>(keys[0].keycode);
  g_free(keys);
  markers_.push_back({++markers_sent_, time});
  if (markers_.size() > kMarkersOnTheirWayMost) markers_.pop_front();
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEventPtr event(gdk_event_new(type));
    GdkEventKey& key = event->key;
    key.window = GDK_WINDOW(g_object_ref(target));
    key.send_event = TRUE;
    key.time = time;  // the press's: which marker came back
    key.keyval = kKeyMarker;
    key.hardware_keycode = keycode;
    key.string = g_strdup("");
    if (keyboard) {
      gdk_event_set_device(event.get(), keyboard);
      gdk_event_set_source_device(event.get(), keyboard);
    }
    gtk_widget_event(GTK_WIDGET(view_), event.get());
  }
}

void TypedKeys::settle(bool all) {
  const gint64 now = g_get_monotonic_time();
  const uint64_t first_out = markers_.empty() ? markers_sent_ + 1 : markers_.front().sequence;
  std::vector<std::function<void(bool)>> answers;
  std::vector<bool> values;
  std::erase_if(waits_, [&](Wait& w) {
    const bool in = !all && w.marker < first_out;
    if (!in && !all && now < w.until) return false;
    answers.push_back(std::move(w.done));
    values.push_back(in);
    return true;
  });
  if (waits_.empty() && sweep_) {
    g_source_remove(sweep_);
    sweep_ = 0;
  }
  // Answered last: an answer may reach back into the window.
  for (size_t i = 0; i < answers.size(); ++i) answers[i](values[i]);
}

gboolean TypedKeys::on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<TypedKeys*>(data);
  if (event->button == GDK_BUTTON_PRIMARY && event->type == GDK_BUTTON_PRESS && !event->send_event)
    self->send_marker(event->time);
  return FALSE;
}

// A key the page left alone, handed back by the web view once the page has had it.
gboolean TypedKeys::on_key_back(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* self = static_cast<TypedKeys*>(data);
  if (event->keyval != kKeyMarker || !event->send_event) return FALSE;
  auto& markers = self->markers_;
  // Markers come back in the order sent; one the page stopped is behind this one too.
  auto back = std::ranges::find(markers, event->time, &Marker::time);
  if (back == markers.end()) return FALSE;
  markers.erase(markers.begin(), back + 1);
  self->settle(false);
  return FALSE;
}

gboolean TypedKeys::on_sweep(gpointer data) {
  auto* self = static_cast<TypedKeys*>(data);
  self->sweep_ = 0;
  self->settle(false);
  if (!self->waits_.empty() && !self->sweep_)
    self->sweep_ = g_timeout_add(kKeysInSweepMs, &TypedKeys::on_sweep, self);
  return G_SOURCE_REMOVE;
}

}  // namespace host::gtk
