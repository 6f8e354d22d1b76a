#include "host/backend/gtk/drag_release_repair.h"

#include <cmath>

namespace host::gtk {
namespace {

// How often the button is looked at while the window is being moved.
constexpr guint kReleaseWatchMs = 40;

int to_int(double v) { return static_cast<int>(std::lround(v)); }

}  // namespace

DragReleaseRepair::DragReleaseRepair(GtkWidget* window, WebKitWebView* view)
    : window_(window), view_(view) {
  g_signal_connect(view_, "button-press-event", G_CALLBACK(&DragReleaseRepair::on_button_press),
                   this);
  g_signal_connect(view_, "button-release-event", G_CALLBACK(&DragReleaseRepair::on_button_release),
                   this);
}

DragReleaseRepair::~DragReleaseRepair() { detach(); }

void DragReleaseRepair::detach() {
  stop_release_watch();
  release_owed_ = false;
  if (view_) g_signal_handlers_disconnect_by_data(view_, this);
  view_ = nullptr;
  window_ = nullptr;
}

std::optional<DragReleaseRepair::Press> DragReleaseRepair::held_press() {
  if (!press_ || !primary_button_down()) {
    press_.reset();
    return std::nullopt;
  }
  return press_;
}

void DragReleaseRepair::owe_release() {
  if (!press_event_) return;
  release_owed_ = true;
  if (!release_watch_)
    release_watch_ = g_timeout_add(kReleaseWatchMs, &DragReleaseRepair::on_release_watch, this);
}

void DragReleaseRepair::forget() {
  press_.reset();
  release_owed_ = false;
  stop_release_watch();
}

gboolean DragReleaseRepair::on_release_watch(gpointer data) {
  auto* self = static_cast<DragReleaseRepair*>(data);
  if (self->release_owed_ && self->primary_button_down()) return G_SOURCE_CONTINUE;
  self->release_watch_ = 0;
  self->pay_release(0);
  return G_SOURCE_REMOVE;
}

void DragReleaseRepair::stop_release_watch() {
  if (release_watch_) g_source_remove(release_watch_);
  release_watch_ = 0;
}

// A release of the primary button, where the pointer is now, made from the press that began
// the move (so it comes from the same device). `time` 0: the press's time plus the time since.
void DragReleaseRepair::pay_release(guint32 time) {
  if (!release_owed_) return;
  release_owed_ = false;
  stop_release_watch();
  GdkWindow* target = view_ ? gtk_widget_get_window(GTK_WIDGET(view_)) : nullptr;
  if (!target || !press_event_) return;
  GdkEvent* release = gdk_event_copy(press_event_.get());
  release->type = GDK_BUTTON_RELEASE;
  GdkEventButton& b = release->button;
  if (b.window != target) {
    g_object_unref(b.window);
    b.window = GDK_WINDOW(g_object_ref(target));
  }
  b.send_event = TRUE;
  if (!time) {
    const gint64 since_ms = (g_get_monotonic_time() - press_seen_us_) / 1000;
    time = b.time + static_cast<guint32>(since_ms);
  }
  b.time = time;
  if (GdkDevice* device = gdk_event_get_device(release)) {
    GdkModifierType mask{};
    gdk_window_get_device_position_double(target, device, &b.x, &b.y, &mask);
    int root_x = 0, root_y = 0;
    gdk_window_get_root_coords(target, to_int(b.x), to_int(b.y), &root_x, &root_y);
    b.x_root = root_x;
    b.y_root = root_y;
    // A release's state is the one before it: the button still down.
    b.state = static_cast<guint>(mask | GDK_BUTTON1_MASK);
  }
  gtk_widget_event(GTK_WIDGET(view_), release);
  gdk_event_free(release);
}

// Asks the X server, so a release not yet handled here still counts.
bool DragReleaseRepair::primary_button_down() const {
  GdkWindow* gdk = window_ ? gtk_widget_get_window(window_) : nullptr;
  GdkSeat* seat = gdk ? gdk_display_get_default_seat(gdk_window_get_display(gdk)) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return false;
  GdkModifierType mask{};
  gdk_window_get_device_position(gdk, pointer, nullptr, nullptr, &mask);
  return (mask & GDK_BUTTON1_MASK) != 0;
}

gboolean DragReleaseRepair::on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<DragReleaseRepair*>(data);
  // The release the view missed comes first, so this press is a press to it.
  self->pay_release(event->time);
  if (event->button == GDK_BUTTON_PRIMARY && event->type == GDK_BUTTON_PRESS) {
    self->press_ = Press{event->button, event->x_root, event->y_root, event->time};
    self->press_event_.reset(gdk_event_copy(reinterpret_cast<GdkEvent*>(event)));
    self->press_seen_us_ = g_get_monotonic_time();
  }
  return FALSE;
}

gboolean DragReleaseRepair::on_button_release(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<DragReleaseRepair*>(data);
  if (event->button == GDK_BUTTON_PRIMARY) {
    self->press_.reset();
    // The view saw the release itself.
    self->release_owed_ = false;
    self->stop_release_watch();
  }
  return FALSE;
}

}  // namespace host::gtk
