#include "host/backend/gtk/overlay_frames_layer.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <bit>
#include <cmath>
#include <iostream>

namespace host::gtk {
namespace {

// Straight-alpha RGBA rows to cairo's premultiplied native-endian ARGB.
cairo_surface_t* frame_surface(std::span<const uint8_t> rgba, uint32_t width, uint32_t height) {
  cairo_surface_t* surface = cairo_image_surface_create(
      CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height));
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (uint32_t y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
    const uint8_t* in = rgba.data() + size_t{y} * width * 4;
    for (uint32_t x = 0; x < width; ++x, in += 4) {
      const uint32_t a = in[3];
      auto mul = [a](uint32_t c) { return (c * a + 127) / 255; };
      row[x] = (a << 24) | (mul(in[0]) << 16) | (mul(in[1]) << 8) | mul(in[2]);
    }
  }
  cairo_surface_mark_dirty(surface);
  return surface;
}

}  // namespace

OverlayFramesLayer::OverlayFramesLayer(GtkOverlay* overlay, WebKitWebView* view)
    : overlay_(overlay), view_(view), area_(gtk_drawing_area_new()) {
  // Clicks and hovering go through the frames to the page under them.
  gtk_widget_set_can_focus(area_, FALSE);
  gtk_overlay_add_overlay(overlay_, area_);
  gtk_overlay_set_overlay_pass_through(overlay_, area_, TRUE);
  g_signal_connect(overlay_, "get-child-position", G_CALLBACK(&on_child_position), this);
  g_signal_connect_after(area_, "realize", G_CALLBACK(&on_realize), this);
  g_signal_connect(area_, "map", G_CALLBACK(&on_map), this);
  g_signal_connect(area_, "unmap", G_CALLBACK(&on_unmap), this);
  g_signal_connect(area_, "unrealize", G_CALLBACK(&on_unrealize), this);
  g_signal_connect(area_, "draw", G_CALLBACK(&on_draw), this);
  g_signal_connect(area_, "notify::scale-factor", G_CALLBACK(&on_scale), this);
  // The page tells when its pixels under the frames change (place); a new size of the view may
  // change them without its knowing.
  g_signal_connect_after(view_, "size-allocate", G_CALLBACK(&on_view_resized), this);
}

OverlayFramesLayer::~OverlayFramesLayer() {
  stop_ticking();
  g_signal_handlers_disconnect_by_data(overlay_, this);
  g_signal_handlers_disconnect_by_data(area_, this);
  g_signal_handlers_disconnect_by_data(view_, this);
  drop_frame();
  drop_gc();
  if (backdrop_) cairo_surface_destroy(backdrop_);
  if (snapshot_) {
    snapshot_->overlay = nullptr;
    g_cancellable_cancel(snapshot_->cancellable);
  }
}

void OverlayFramesLayer::show(OverlayFramesShow show) {
  // New frames of as many pictures (another number on the same picture) run on from where the
  // old ones were.
  if (!shown_ || shown_->frames->count() != show.frames->count()) started_us_ = -1;
  shown_ = std::move(show);
  drop_frame();
  shown_frame_ = shown_->frozen_at_ms ? shown_->frames->frame_at(*shown_->frozen_at_ms) : 0;
  // First frames wait for the page's pixels under them (take_backdrop shows them), so that they
  // never come up on an empty square.
  if (backdrop_) gtk_widget_show(area_);
  refresh_backdrop();
  gtk_widget_queue_resize(area_);
  gtk_widget_queue_draw(area_);
  stop_ticking();
  if (gtk_widget_get_mapped(area_)) start_ticking();
}

// Also at the same place: the page under the frames changed (hover, the panel, a transition).
void OverlayFramesLayer::place(LogicalRect rect) {
  if (!shown_) return;
  shown_->rect = rect;
  refresh_backdrop();
  gtk_widget_queue_resize(area_);
  gtk_widget_queue_draw(area_);
}

void OverlayFramesLayer::hide() {
  if (!shown_) return;
  stop_ticking();
  shown_.reset();
  drop_frame();
  if (backdrop_) cairo_surface_destroy(backdrop_);
  backdrop_ = nullptr;
  gtk_widget_hide(area_);
}

// Only the frame on screen is made into a surface, when it is drawn: a frame is a few thousand
// pixels, so the strip is never held twice.
cairo_surface_t* OverlayFramesLayer::frame(uint32_t index) {
  if (frame_ && frame_index_ == index) return frame_;
  drop_frame();
  const OverlayFrames& f = *shown_->frames;
  frame_ = frame_surface(f.frame(index), f.frame_width(), f.frame_height());
  frame_index_ = index;
  return frame_;
}

void OverlayFramesLayer::drop_frame() {
  if (frame_) cairo_surface_destroy(frame_);
  frame_ = nullptr;
}

bool OverlayFramesLayer::ticks() const {
  return shown_ && !shown_->reduced_motion && !shown_->frozen_at_ms && shown_->frames->count() > 1;
}

// Only while the frames are on screen and move: a hidden window wakes for nothing.
void OverlayFramesLayer::start_ticking() {
  if (step_ || !ticks()) return;
  const int64_t now = g_get_monotonic_time();
  if (started_us_ < 0) started_us_ = now;
  arm_step(now);
}

void OverlayFramesLayer::stop_ticking() {
  if (!step_) return;
  g_source_remove(step_);
  step_ = 0;
}

// Wakes when the next frame is due: the frames change at even steps of the animation's time.
void OverlayFramesLayer::arm_step(int64_t now_us) {
  const double period_us = OverlayFrames::kDurationMs * 1000 / shown_->frames->count();
  const double elapsed = static_cast<double>(now_us - started_us_);
  const double next = (std::floor(elapsed / period_us) + 1) * period_us;
  const auto wait_ms = static_cast<guint>(std::max(1.0, std::ceil((next - elapsed) / 1000)));
  // At the priority GTK draws at: after input and the web view's messages.
  step_ = g_timeout_add_full(G_PRIORITY_HIGH_IDLE + 20, wait_ms, &on_step, this, nullptr);
}

void OverlayFramesLayer::step() {
  const int64_t now = g_get_monotonic_time();
  const uint32_t frame = shown_->frames->frame_at(static_cast<double>(now - started_us_) / 1000);
  if (frame != shown_frame_) {
    shown_frame_ = frame;
    put_on_screen();
  }
  arm_step(now);
}

// The frame straight onto the frames' own X window in one request, composed first so that the
// screen never shows the page's pixels without the flame over them. GTK draws the same picture
// when the window is exposed, and does so here too where the window's pixels are not 32-bit
// words in this machine's byte order.
void OverlayFramesLayer::put_on_screen() {
  if (!put_on_x_window()) gtk_widget_queue_draw(area_);
}

bool OverlayFramesLayer::put_on_x_window() {
  GdkWindow* window = gtk_widget_get_window(area_);
  if (!window || !GDK_IS_X11_WINDOW(window) || !gdk_window_is_viewable(window)) return false;
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_window_get_display(window));
  GdkVisual* visual = gdk_window_get_visual(window);
  const int depth = gdk_visual_get_depth(visual);
  constexpr int kOurByteOrder = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
  if ((depth != 24 && depth != 32) || ImageByteOrder(display) != kOurByteOrder) return false;
  const int scale = gdk_window_get_scale_factor(window);
  const int width = gdk_window_get_width(window) * scale;
  const int height = gdk_window_get_height(window) * scale;
  cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_surface_set_device_scale(picture, scale, scale);
  cairo_t* cr = cairo_create(picture);
  draw(cr);
  cairo_destroy(cr);
  cairo_surface_flush(picture);
  XImage* image = XCreateImage(
      display, GDK_VISUAL_XVISUAL(visual), static_cast<unsigned>(depth), ZPixmap, 0,
      reinterpret_cast<char*>(cairo_image_surface_get_data(picture)), static_cast<unsigned>(width),
      static_cast<unsigned>(height), 32, cairo_image_surface_get_stride(picture));
  const bool put = image && image->bits_per_pixel == 32;
  if (put) {
    if (!gc_) {
      gc_display_ = display;
      gc_ = XCreateGC(display, GDK_WINDOW_XID(window), 0, nullptr);
    }
    XPutImage(display, GDK_WINDOW_XID(window), gc_, image, 0, 0, 0, 0, static_cast<unsigned>(width),
              static_cast<unsigned>(height));
    gdk_display_flush(gdk_window_get_display(window));
  }
  if (image) {
    image->data = nullptr;  // the picture's
    XDestroyImage(image);
  }
  cairo_surface_destroy(picture);
  return put;
}

void OverlayFramesLayer::drop_gc() {
  if (gc_) XFreeGC(gc_display_, gc_);
  gc_ = nullptr;
  gc_display_ = nullptr;
}

// The frames' place in whole logical pixels, covering the page's fractional one.
GdkRectangle OverlayFramesLayer::area_rect() const {
  if (!shown_) return {0, 0, 1, 1};
  const LogicalRect& r = shown_->rect;
  const int x = static_cast<int>(std::floor(r.x)), y = static_cast<int>(std::floor(r.y));
  return {x, y, std::max(1, static_cast<int>(std::ceil(r.x + r.width)) - x),
          std::max(1, static_cast<int>(std::ceil(r.y + r.height)) - y)};
}

// The page's own pixels under the frames, as the web view shows them now. The frames' window is
// opaque to the X server (it cannot blend with its parent without a compositor), so it shows
// them itself. The page hides what it drew there itself while the window draws the frames.
void OverlayFramesLayer::refresh_backdrop() {
  if (!shown_) return;
  if (snapshot_) {
    snapshot_again_ = true;
    return;
  }
  if (!shown_->snapshot_trace.empty()) std::cerr << shown_->snapshot_trace << std::endl;
  snapshot_ = new Snapshot{this, g_cancellable_new()};
  webkit_web_view_get_snapshot(view_, WEBKIT_SNAPSHOT_REGION_VISIBLE,
                               WEBKIT_SNAPSHOT_OPTIONS_TRANSPARENT_BACKGROUND,
                               snapshot_->cancellable, &on_snapshot, snapshot_);
}

void OverlayFramesLayer::on_snapshot(GObject* view, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<Snapshot*>(data);
  GError* error = nullptr;
  cairo_surface_t* snapshot =
      webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &error);
  OverlayFramesLayer* self = pending->overlay;
  g_object_unref(pending->cancellable);
  delete pending;
  if (error) g_error_free(error);
  if (self) {
    self->snapshot_ = nullptr;
    if (snapshot) {
      self->take_backdrop(snapshot);
    } else if (self->shown_) {
      // No picture of the page (it is being left, or the web process is gone): the frames all
      // the same.
      gtk_widget_show(self->area_);
    }
    if (self->snapshot_again_) {
      self->snapshot_again_ = false;
      self->refresh_backdrop();
    }
  }
  if (snapshot) cairo_surface_destroy(snapshot);
}

void OverlayFramesLayer::take_backdrop(cairo_surface_t* snapshot) {
  if (!shown_) return;
  const GdkRectangle at = area_rect();
  const int scale = gtk_widget_get_scale_factor(area_);
  // The snapshot is in the view's pixels; say so where it does not.
  double sx = 1, sy = 1;
  cairo_surface_get_device_scale(snapshot, &sx, &sy);
  if (sx == 1 && scale > 1 &&
      cairo_image_surface_get_width(snapshot) >=
          gtk_widget_get_allocated_width(GTK_WIDGET(view_)) * scale)
    cairo_surface_set_device_scale(snapshot, scale, scale);
  if (backdrop_) cairo_surface_destroy(backdrop_);
  // As large as the frames' place, which is small (check_overlay_rect).
  backdrop_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, at.width * scale, at.height * scale);
  cairo_surface_set_device_scale(backdrop_, scale, scale);
  cairo_t* cr = cairo_create(backdrop_);
  cairo_set_source_surface(cr, snapshot, -at.x, -at.y);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  gtk_widget_show(area_);
  gtk_widget_queue_draw(area_);
}

void OverlayFramesLayer::draw(cairo_t* cr) {
  if (!shown_) return;
  const GdkRectangle at = area_rect();
  const int scale = gtk_widget_get_scale_factor(area_);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  if (backdrop_) {
    cairo_set_source_surface(cr, backdrop_, 0, 0);
  } else {
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
  }
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  const OverlayFrames& f = *shown_->frames;
  const LogicalRect& r = shown_->rect;
  cairo_translate(cr, r.x - at.x, r.y - at.y);
  cairo_scale(cr, r.width / f.frame_width(), r.height / f.frame_height());
  cairo_set_source_surface(cr, frame(std::min(shown_frame_, f.count() - 1)), 0, 0);
  // Pixel for pixel when the page drew at the window's scale; smooth otherwise.
  const bool exact = std::abs(r.width * scale - f.frame_width()) < 0.01 &&
                     std::abs(r.height * scale - f.frame_height()) < 0.01 &&
                     std::abs((r.x - at.x) * scale - std::round((r.x - at.x) * scale)) < 0.01 &&
                     std::abs((r.y - at.y) * scale - std::round((r.y - at.y) * scale)) < 0.01;
  cairo_pattern_set_filter(cairo_get_source(cr), exact ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
  cairo_paint(cr);
}

void OverlayFramesLayer::on_realize(GtkWidget* area, gpointer) {
  // A window of its own in the X server: redrawing it leaves the web view's pixels alone. That
  // makes the overlay's window for it native too; neither takes any pointer event, so the X
  // server hands them all to the page's window under them.
  GdkWindow* window = gtk_widget_get_window(area);
  if (!window) return;
  gdk_window_ensure_native(window);
  GdkWindow* top = gdk_window_get_toplevel(window);
  cairo_region_t* none = cairo_region_create();
  for (GdkWindow* w = window; w && w != top; w = gdk_window_get_parent(w))
    gdk_window_input_shape_combine_region(w, none, 0, 0);
  cairo_region_destroy(none);
}

void OverlayFramesLayer::on_map(GtkWidget*, gpointer data) {
  auto* self = static_cast<OverlayFramesLayer*>(data);
  self->refresh_backdrop();
  self->start_ticking();
}

void OverlayFramesLayer::on_unmap(GtkWidget*, gpointer data) {
  static_cast<OverlayFramesLayer*>(data)->stop_ticking();
}

void OverlayFramesLayer::on_unrealize(GtkWidget*, gpointer data) {
  static_cast<OverlayFramesLayer*>(data)->drop_gc();
}

gboolean OverlayFramesLayer::on_draw(GtkWidget*, cairo_t* cr, gpointer data) {
  static_cast<OverlayFramesLayer*>(data)->draw(cr);
  return TRUE;
}

void OverlayFramesLayer::on_view_resized(GtkWidget* view, GdkRectangle* size, gpointer data) {
  auto* self = static_cast<OverlayFramesLayer*>(data);
  if (size->width == self->view_width_ && size->height == self->view_height_) return;
  self->view_width_ = size->width;
  self->view_height_ = size->height;
  if (gtk_widget_get_mapped(view)) self->refresh_backdrop();
}

void OverlayFramesLayer::on_scale(GObject*, GParamSpec*, gpointer data) {
  static_cast<OverlayFramesLayer*>(data)->refresh_backdrop();
}

gboolean OverlayFramesLayer::on_step(gpointer data) {
  auto* self = static_cast<OverlayFramesLayer*>(data);
  self->step_ = 0;
  if (self->shown_) self->step();
  return G_SOURCE_REMOVE;
}

gboolean OverlayFramesLayer::on_child_position(GtkOverlay*, GtkWidget* child, GdkRectangle* out,
                                               gpointer data) {
  auto* self = static_cast<OverlayFramesLayer*>(data);
  if (child != self->area_) return FALSE;
  *out = self->area_rect();
  return TRUE;
}

}  // namespace host::gtk
