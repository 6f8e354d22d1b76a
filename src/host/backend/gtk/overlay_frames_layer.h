#pragma once
// Frames drawn over a web view by GTK rather than by the page: the web view's own frame loop
// costs most of a core under software rendering for any animation, however small, while this
// redraws only the frames' few pixels. They are stepped by a timer of their own and put straight
// onto their X window, never through the window's frame clock: a clock kept running would hold
// each new picture of the web view back to its next tick. Main thread only.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "host/backend/backend.h"

struct _XGC;
struct _XDisplay;

namespace host::gtk {

class OverlayFramesLayer {
 public:
  // Puts an (empty) layer of frames over `view`, which fills `overlay`.
  OverlayFramesLayer(GtkOverlay* overlay, WebKitWebView* view);
  ~OverlayFramesLayer();
  OverlayFramesLayer(const OverlayFramesLayer&) = delete;
  OverlayFramesLayer& operator=(const OverlayFramesLayer&) = delete;

  void show(OverlayFramesShow show);
  void place(LogicalRect rect);
  void hide();
  bool showing() const { return shown_.has_value(); }

 private:
  cairo_surface_t* frame(uint32_t index);
  void drop_frame();
  void start_ticking();
  void stop_ticking();
  void arm_step(int64_t now_us);
  void step();
  void put_on_screen();
  bool put_on_x_window();
  void drop_gc();
  bool ticks() const;
  GdkRectangle area_rect() const;
  void draw(cairo_t* cr);
  void refresh_backdrop();
  void take_backdrop(cairo_surface_t* snapshot);
  static void on_snapshot(GObject* view, GAsyncResult* result, gpointer pending);

  static void on_realize(GtkWidget* area, gpointer self);
  static void on_map(GtkWidget* area, gpointer self);
  static void on_unmap(GtkWidget* area, gpointer self);
  static void on_unrealize(GtkWidget* area, gpointer self);
  static gboolean on_draw(GtkWidget* area, cairo_t* cr, gpointer self);
  static void on_view_resized(GtkWidget* view, GdkRectangle* size, gpointer self);
  static void on_scale(GObject* area, GParamSpec*, gpointer self);
  static gboolean on_step(gpointer self);
  static gboolean on_child_position(GtkOverlay*, GtkWidget* child, GdkRectangle* out,
                                    gpointer self);

  GtkOverlay* overlay_;
  WebKitWebView* view_;
  GtkWidget* area_;
  std::optional<OverlayFramesShow> shown_;
  cairo_surface_t* frame_ = nullptr;  // the frame shown, premultiplied
  uint32_t frame_index_ = 0;
  int view_width_ = 0;
  int view_height_ = 0;
  // The page's pixels under the frames, from a snapshot of the web view, taken when the frames
  // comes or moves and when the page says they changed: never for the page's own animations
  // elsewhere. One snapshot at a time, and one more when the page changed while it was taken.
  struct Snapshot {
    OverlayFramesLayer* overlay;  // null once the overlay is gone
    GCancellable* cancellable;
  };
  cairo_surface_t* backdrop_ = nullptr;
  Snapshot* snapshot_ = nullptr;
  bool snapshot_again_ = false;
  guint step_ = 0;  // the timer of the next frame
  // What puts a frame onto the frames' X window: made once for that window.
  _XDisplay* gc_display_ = nullptr;
  _XGC* gc_ = nullptr;
  int64_t started_us_ = -1;  // monotonic time of the animation's start
  uint32_t shown_frame_ = 0;
};

}  // namespace host::gtk
