/*
 * Checks `rounded_bands` pixel by pixel against a rounded-rectangle test of each pixel's centre,
 * over several sizes and radii, and checks that a zero width or height yields no bands.
 */
#include "host/backend/gtk/window_shape.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using host::gtk::rounded_bands;

// Whether pixel (x, y) lies in the bands.
bool inside(const std::vector<host::gtk::ShapeBand>& bands, int x, int y) {
  // Each band is half-open, so a pixel at x == b.x + b.width is outside it.
  for (const auto& b : bands)
    if (x >= b.x && x < b.x + b.width && y >= b.y && y < b.y + b.height) return true;
  return false;
}

TEST(WindowShape, BandsHoldExactlyThePixelsWhoseCentreIsInsideTheRoundedOutline) {
  struct Case {
    int width, height, radius;
  };
  // With radius 0, dx and dy are always 0, so every pixel must be covered.
  for (const Case c : {Case{350, 330, 16}, Case{350, 140, 16}, Case{700, 280, 32}, Case{20, 10, 16},
                       Case{8, 8, 0}}) {
    const auto bands = rounded_bands(c.width, c.height, c.radius);
    // The radius is clamped to half the shorter side: 20x10 with r16 gives r = 5.
    const double r = std::min({double(c.radius), c.width / 2.0, c.height / 2.0});
    const int ri = static_cast<int>(r);
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        // The distance of the pixel's centre beyond the nearest corner circle's centre.
        const double dx = std::max({ri - (x + 0.5), (x + 0.5) - (c.width - ri), 0.0});
        const double dy = std::max({ri - (y + 0.5), (y + 0.5) - (c.height - ri), 0.0});
        ASSERT_EQ(inside(bands, x, y), dx * dx + dy * dy <= double(ri) * ri)
            << c.width << "x" << c.height << " r" << c.radius << " at " << x << "," << y;
      }
    }
  }
}

TEST(WindowShape, AnEmptyWindowHasNoBands) {
  EXPECT_TRUE(rounded_bands(0, 330, 16).empty());
  EXPECT_TRUE(rounded_bands(350, 0, 16).empty());
}

}  // namespace
