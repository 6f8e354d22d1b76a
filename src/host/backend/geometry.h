#pragma once
// Window geometry: positions are outer top-left corners in the global screen space whose origin is
// the primary display's top-left corner, y growing downward. Physical = logical × scale factor.
#include <cmath>
#include <cstdint>
#include <expected>
#include <string>

namespace host {

struct PhysicalPosition {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};

struct PhysicalSize {
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};

struct LogicalPosition {
  double x = 0;
  double y = 0;
};

struct LogicalSize {
  double width = 0;
  double height = 0;
};

struct Monitor {
  std::string name;
  PhysicalPosition position;  // top-left corner, physical pixels
  PhysicalSize size;          // physical pixels
  double scale_factor = 1.0;
  bool operator==(const Monitor&) const = default;
};

// Whether a window can take this inner size at `scale`: finite, at least one pixel and within the
// 32767 pixels an X window (and most window systems) can be.
inline std::expected<void, std::string> check_window_size(LogicalSize size, double scale) {
  constexpr double kMaxPixels = 32767;
  for (double v : {size.width, size.height}) {
    if (!std::isfinite(v)) return std::unexpected("window size must be a finite number");
    const double pixels = std::round(v * scale);
    if (pixels < 1) return std::unexpected("window size must be at least one pixel");
    if (pixels > kMaxPixels) return std::unexpected("window size is larger than a window can be");
  }
  return {};
}

}  // namespace host
