/*
 * Turns a PNG strip of equally tall frames, stacked top to bottom, into a shared, immutable set of
 * badge frames, and picks the frame to show at a given time. from_png checks the frame count, the
 * header's size, the decoded height and the frame sides before it builds the object. frame() then
 * hands out one frame's RGBA bytes, and frame_at() maps elapsed milliseconds to a frame index.
 * check_badge_rect separately vets the place where a badge is to be drawn.
 */
#include "host/badge_frames.h"

#include <algorithm>
#include <cmath>

namespace host {

std::expected<std::shared_ptr<const BadgeFrames>, std::string> BadgeFrames::from_png(
    std::span<const uint8_t> png, uint32_t count) {
  if (count < 1 || count > kMaxFrames)
    return std::unexpected("the strip must hold 1 to " + std::to_string(kMaxFrames) +
                           " frames, not " + std::to_string(count));
  // The size from the header, so that a huge image is refused before its pixels are made.
  if (png.size() >= 24 && std::equal(png.begin() + 12, png.begin() + 16, "IHDR")) {
    auto be32 = [&](size_t at) {
      return uint64_t{png[at]} << 24 | uint64_t{png[at + 1]} << 16 | uint64_t{png[at + 2]} << 8 |
             png[at + 3];
    };
    // Both sides are widened to 64 bits, so their product cannot overflow before the comparison.
    if (be32(16) * be32(20) > kMaxStripPixels)
      return std::unexpected("a strip of " + std::to_string(be32(16)) + " x " +
                             std::to_string(be32(20)) + " pixels is larger than any badge's");
  }
  auto image = decode_png(png);
  if (!image) return std::unexpected("the strip is no PNG image: " + image.error());
  if (image->height % count != 0)
    return std::unexpected("a strip " + std::to_string(image->height) +
                           " pixels high does not hold " + std::to_string(count) +
                           " frames of equal height");
  const uint32_t frame_height = image->height / count;
  if (image->width < 1 || frame_height < 1 || image->width > kMaxFrameSide ||
      frame_height > kMaxFrameSide)
    return std::unexpected("frames of " + std::to_string(image->width) + " x " +
                           std::to_string(frame_height) + " pixels are no badge (1 to " +
                           std::to_string(kMaxFrameSide) + " a side)");
  return std::shared_ptr<const BadgeFrames>(
      new BadgeFrames(std::move(*image), count, frame_height));
}

std::span<const uint8_t> BadgeFrames::frame(uint32_t index) const {
  const size_t size = size_t{image_.width} * frame_height_ * 4;
  // An index past the last frame is clamped to it; frame k starts k × width × frame height × 4
  // bytes in.
  return std::span<const uint8_t>(image_.pixels).subspan(std::min(index, count_ - 1) * size, size);
}

uint32_t BadgeFrames::frame_at(double ms) const {
  if (!std::isfinite(ms) || ms < 0) ms = 0;
  // Time runs forward through the frames for kDurationMs, then back for as long. With count 4, at
  // 1.5 × kDurationMs `way` is 0.5 and frame 2 shows; exactly at kDurationMs `way` is 1, floor
  // gives 4, and the clamp keeps frame 3.
  const double round = std::fmod(ms, 2 * kDurationMs);
  const double way = round < kDurationMs ? round / kDurationMs : 2 - round / kDurationMs;
  // The steps of `steps(count, jump-none)`: frame k from k/count of the way to (k+1)/count.
  const double step = std::floor(way * count_);
  return static_cast<uint32_t>(std::clamp(step, 0.0, double(count_ - 1)));
}

std::expected<void, std::string> check_badge_rect(const LogicalRect& r) {
  constexpr double kReach = 1 << 15;  // further than any window reaches
  for (double v : {r.x, r.y, r.width, r.height})
    if (!std::isfinite(v) || std::abs(v) > kReach)
      return std::unexpected(
          std::string("the badge's place must be finite numbers within a window"));
  // Zero or negative sizes are tested only after every value has passed the finiteness and reach
  // test.
  if (r.width <= 0 || r.height <= 0)
    return std::unexpected(std::string("the badge's place must have a width and a height"));
  return {};
}

}  // namespace host
