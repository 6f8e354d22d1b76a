#pragma once
// Window geometry: positions are outer top-left corners in the global screen space whose origin is
// the primary display's top-left corner, y growing downward. Physical = logical × scale factor.
#include <cstdint>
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

}  // namespace host
