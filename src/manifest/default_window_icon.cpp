#include "manifest/default_window_icon.h"

#include <array>

namespace zizo {
namespace {

constexpr int kSize = 32;
constexpr int kCorner = 12;  // corner radius in pixels
// Squared distances from a corner's centre, in half-pixel units: beyond kOuter a pixel is
// transparent, inside kInner opaque, and between them it fades.
constexpr int kOuter = 882;
constexpr int kInner = 530;
// The emblem: a disc around the centre, squared radius in half-pixel units.
constexpr int kEmblem = 14 * 14 * 4;

constexpr uint8_t corner_alpha(int x, int y) {
  const int cx = x < kCorner ? kCorner : x >= kSize - kCorner ? kSize - kCorner : -1;
  const int cy = y < kCorner ? kCorner : y >= kSize - kCorner ? kSize - kCorner : -1;
  if (cx < 0 || cy < 0) return 255;
  const int dx = 2 * cx - (2 * x + 1);
  const int dy = 2 * cy - (2 * y + 1);
  const int d2 = dx * dx + dy * dy;
  if (d2 >= kOuter) return 0;
  if (d2 <= kInner) return 255;
  return static_cast<uint8_t>(255 * (kOuter - d2) / (kOuter - kInner));
}

constexpr std::array<uint8_t, kSize * kSize * 4> make_icon() {
  std::array<uint8_t, kSize * kSize * 4> px{};
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const int dx = 2 * x + 1 - kSize;
      const int dy = 2 * y + 1 - kSize;
      const bool emblem = dx * dx + dy * dy <= kEmblem;
      const int i = (y * kSize + x) * 4;
      px[i + 0] = emblem ? 0xF5 : 0x1E;
      px[i + 1] = emblem ? 0xC5 : 0x1F;
      px[i + 2] = emblem ? 0x18 : 0x26;
      px[i + 3] = corner_alpha(x, y);
    }
  }
  return px;
}

constexpr std::array<uint8_t, kSize* kSize* 4> kPixels = make_icon();
static_assert(kSize == kDefaultWindowIconSize);

}  // namespace

std::span<const uint8_t> default_window_icon_rgba() { return kPixels; }

}  // namespace zizo
