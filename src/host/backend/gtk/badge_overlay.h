#pragma once
// The streak badge drawn over a web view by GTK rather than by the page: the web view's own
// frame loop costs most of a core under software rendering for any animation, however small,
// while this redraws only the badge's few pixels. Main thread only.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "host/backend/backend.h"

namespace host::gtk {

class BadgeOverlay {
 public:
  // Puts an (empty) badge layer over `view`, which fills `overlay`.
  BadgeOverlay(GtkOverlay* overlay, WebKitWebView* view);
  ~BadgeOverlay();
  BadgeOverlay(const BadgeOverlay&) = delete;
  BadgeOverlay& operator=(const BadgeOverlay&) = delete;

  void show(BadgeShow badge);
  void place(LogicalRect rect);
  void hide();
  bool showing() const { return badge_.has_value(); }

 private:
  cairo_surface_t* frame(uint32_t index);
  void drop_frame();
  void start_ticking();
  void stop_ticking();
  bool ticks() const;
  GdkRectangle area_rect() const;
  void draw(cairo_t* cr);
  void refresh_backdrop();
  void take_backdrop(cairo_surface_t* snapshot);
  static void on_snapshot(GObject* view, GAsyncResult* result, gpointer pending);

  static void on_realize(GtkWidget* area, gpointer self);
  static void on_map(GtkWidget* area, gpointer self);
  static void on_unmap(GtkWidget* area, gpointer self);
  static gboolean on_draw(GtkWidget* area, cairo_t* cr, gpointer self);
  static void on_view_resized(GtkWidget* view, GdkRectangle* size, gpointer self);
  static void on_scale(GObject* area, GParamSpec*, gpointer self);
  static gboolean on_tick(GtkWidget* area, GdkFrameClock* clock, gpointer self);
  static gboolean on_child_position(GtkOverlay*, GtkWidget* child, GdkRectangle* out,
                                    gpointer self);

  GtkOverlay* overlay_;
  WebKitWebView* view_;
  GtkWidget* area_;
  std::optional<BadgeShow> badge_;
  cairo_surface_t* frame_ = nullptr;  // the frame shown, premultiplied
  uint32_t frame_index_ = 0;
  int view_width_ = 0;
  int view_height_ = 0;
  // The page's pixels under the badge, from a snapshot of the web view, taken when the badge
  // comes or moves and when the page says they changed: never for the page's own animations
  // elsewhere. One snapshot at a time, and one more when the page changed while it was taken.
  struct Snapshot {
    BadgeOverlay* overlay;  // null once the overlay is gone
    GCancellable* cancellable;
  };
  cairo_surface_t* backdrop_ = nullptr;
  Snapshot* snapshot_ = nullptr;
  bool snapshot_again_ = false;
  guint tick_ = 0;
  int64_t started_us_ = -1;  // frame time of the flicker's start
  uint32_t shown_frame_ = 0;
};

}  // namespace host::gtk
