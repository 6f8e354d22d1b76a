#include "host/backend/gtk/window_shape.h"

#include <algorithm>
#include <cmath>

namespace host::gtk {
namespace {

constexpr const char* kStateKey = "zizo-rounded-shape";

struct ShapeState {
  int radius = 0;
  // What the shape was last made for, so that the many size allocations of an unchanged window
  // cost nothing.
  bool shaped = false;
  int width = -1, height = -1;
};

void update(GtkWidget* window) {
  auto* state = static_cast<ShapeState*>(g_object_get_data(G_OBJECT(window), kStateKey));
  if (!state) return;
  if (gdk_screen_is_composited(gtk_widget_get_screen(window))) {
    if (state->shaped) gtk_widget_shape_combine_region(window, nullptr);
    state->shaped = false;
    return;
  }
  // The shape is given in logical pixels; GDK scales it to the window's pixels.
  const int width = gtk_widget_get_allocated_width(window);
  const int height = gtk_widget_get_allocated_height(window);
  if (width <= 1 || height <= 1) return;  // not allocated yet
  if (state->shaped && width == state->width && height == state->height) return;
  cairo_region_t* region = cairo_region_create();
  for (const ShapeBand& b : rounded_bands(width, height, state->radius)) {
    const cairo_rectangle_int_t rect{b.x, b.y, b.width, b.height};
    cairo_region_union_rectangle(region, &rect);
  }
  gtk_widget_shape_combine_region(window, region);
  cairo_region_destroy(region);
  state->shaped = true;
  state->width = width;
  state->height = height;
}

void on_size_allocate(GtkWidget* window, GdkRectangle*, gpointer) { update(window); }

void on_scale_changed(GtkWidget* window, GParamSpec*, gpointer) {
  if (auto* state = static_cast<ShapeState*>(g_object_get_data(G_OBJECT(window), kStateKey)))
    state->width = -1;  // the same logical size is another shape in the window's pixels
  update(window);
}

void on_composited_changed(GdkScreen*, gpointer window) { update(GTK_WIDGET(window)); }

void follow_screen(GtkWidget* window) {
  // Ends with the window: GLib disconnects a handler connected with the window as its object.
  g_signal_connect_object(gtk_widget_get_screen(window), "composited-changed",
                          G_CALLBACK(&on_composited_changed), window, GConnectFlags(0));
}

void on_screen_changed(GtkWidget* window, GdkScreen* previous, gpointer) {
  if (previous) g_signal_handlers_disconnect_by_data(previous, window);
  follow_screen(window);
  update(window);
}

}  // namespace

std::vector<ShapeBand> rounded_bands(int width, int height, int radius) {
  std::vector<ShapeBand> bands;
  if (width <= 0 || height <= 0) return bands;
  const int r = std::clamp(radius, 0, std::min(width, height) / 2);
  // Rows of the top corners, mirrored for the bottom ones: the first column whose centre lies
  // inside the corner's circle.
  for (int y = 0; y < r; ++y) {
    const double dy = r - (y + 0.5);
    const int inset = static_cast<int>(std::ceil(r - 0.5 - std::sqrt(double(r) * r - dy * dy)));
    bands.push_back({inset, y, width - 2 * inset, 1});
  }
  if (height > 2 * r) bands.push_back({0, r, width, height - 2 * r});
  for (int y = r - 1; y >= 0; --y) {
    const ShapeBand top = bands[static_cast<size_t>(y)];
    bands.push_back({top.x, height - 1 - y, top.width, 1});
  }
  return bands;
}

void keep_rounded_shape(GtkWidget* window, int radius) {
  auto* state = new ShapeState{};
  state->radius = radius;
  g_object_set_data_full(G_OBJECT(window), kStateKey, state,
                         [](gpointer data) { delete static_cast<ShapeState*>(data); });
  g_signal_connect(window, "size-allocate", G_CALLBACK(&on_size_allocate), nullptr);
  g_signal_connect(window, "notify::scale-factor", G_CALLBACK(&on_scale_changed), nullptr);
  g_signal_connect(window, "screen-changed", G_CALLBACK(&on_screen_changed), nullptr);
  follow_screen(window);
}

}  // namespace host::gtk
