#pragma once
// The rounded shape of a transparent window whose page draws a card with rounded corners. With
// a compositing manager the page's transparent corners show what lies behind the window; without
// one the X server fills them black, so there the window is cut to the card's outline instead.
// Main thread only.
#include <gtk/gtk.h>

#include <vector>

namespace host::gtk {

// One row band of a rounded rectangle: rows [y, y + height) span columns [x, x + width).
struct ShapeBand {
  int x, y, width, height;
};

// The bands covering a width x height rectangle with corners of `radius` (all in the same
// pixels): a pixel belongs to the shape when its centre lies inside the outline.
std::vector<ShapeBand> rounded_bands(int width, int height, int radius);

// Keeps `window` cut to its size with corners of `radius` logical pixels while its screen has no
// compositing manager, and whole while it has one: follows the window's size and scale and the
// screen's compositor coming and going.
void keep_rounded_shape(GtkWidget* window, int radius);

}  // namespace host::gtk
