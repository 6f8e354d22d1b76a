/*
 * Validates a PNG frame strip from its size and header before any pixels are decoded. It then
 * decodes the image and slices it into equal frames, stacked top to bottom. frame_at() maps
 * elapsed time to a frame index that sweeps forwards and then backwards. check_overlay_rect()
 * bounds the logical rectangle the frames are drawn in.
 */
#include "host/backend/overlay_frames.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace host {

std::expected<void, std::string> OverlayFrames::check_header(std::span<const uint8_t> head,
                                                             size_t png_bytes, uint32_t count,
                                                             std::string_view name) {
  const std::string any = "any " + std::string(name) + "'s";
  // Checks run cheapest first: frame count, then the signature and the IHDR chunk type at bytes 12
  // to 15, then the byte size, then dimensions.
  if (count < 1 || count > kMaxFrames)
    return std::unexpected("the strip must hold 1 to " + std::to_string(kMaxFrames) +
                           " frames, not " + std::to_string(count));
  static constexpr uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (head.size() < kHeaderBytes ||
      !std::equal(std::begin(kSignature), std::end(kSignature), head.begin()) ||
      !std::equal(head.begin() + 12, head.begin() + 16, "IHDR"))
    return std::unexpected(std::string("the strip is no PNG image: it has no PNG header"));
  if (png_bytes > kMaxPngBytes)
    return std::unexpected("a strip of " + std::to_string(png_bytes) + " bytes is larger than " +
                           any + " (at most " + std::to_string(kMaxPngBytes >> 20) + " MiB)");
  // Width and height are big-endian at offsets 16 and 20, as in the PNG standard. Widening to 64
  // bits keeps width times height from overflowing.
  auto be32 = [&](size_t at) {
    return uint64_t{head[at]} << 24 | uint64_t{head[at + 1]} << 16 | uint64_t{head[at + 2]} << 8 |
           head[at + 3];
  };
  const uint64_t width = be32(16), height = be32(20);
  // For example, 114 x 11439 (93 frames 123 high) is 1,304,046 pixels, under the limit of
  // 2,097,152.
  if (width * height > kMaxStripPixels)
    return std::unexpected("a strip of " + std::to_string(width) + " x " + std::to_string(height) +
                           " pixels is larger than " + any + " (at most " +
                           std::to_string(kMaxStripPixels) + " pixels)");
  // For example, a height of 100 split into 3 frames is rejected.
  if (height % count != 0)
    return std::unexpected("a strip " + std::to_string(height) + " pixels high does not hold " +
                           std::to_string(count) + " frames of equal height");
  const uint64_t frame_height = height / count;
  // A width of zero in the header is caught here.
  if (width < 1 || frame_height < 1 || width > kMaxFrameSide || frame_height > kMaxFrameSide)
    return std::unexpected("frames of " + std::to_string(width) + " x " +
                           std::to_string(frame_height) + " pixels are no " + std::string(name) +
                           " (1 to " + std::to_string(kMaxFrameSide) + " a side)");
  return {};
}

std::expected<std::shared_ptr<const OverlayFrames>, std::string> OverlayFrames::from_png(
    std::span<const uint8_t> png, uint32_t count, std::string_view name) {
  // Only the first 24 bytes (fewer when the file is shorter, which check_header rejects) and the
  // total size are passed in.
  if (auto ok =
          check_header(png.first(std::min(png.size(), kHeaderBytes)), png.size(), count, name);
      !ok)
    return std::unexpected(ok.error());
  auto image = decode_png(png);
  if (!image) return std::unexpected("the strip is no PNG image: " + image.error());
  // The decoder read the same header; a picture of another size is no strip of these frames.
  if (image->height % count != 0 || image->width > kMaxFrameSide ||
      image->height / count > kMaxFrameSide)
    return std::unexpected(std::string("the strip is no PNG image: its size changed"));
  const uint32_t frame_height = image->height / count;
  return std::shared_ptr<const OverlayFrames>(
      new OverlayFrames(std::move(*image), count, frame_height));
}

std::span<const uint8_t> OverlayFrames::frame(uint32_t index) const {
  const size_t size = size_t{image_.width} * frame_height_ * 4;
  // Each frame is width times frame_height times 4 bytes. Indexes past the end are clamped:
  // frame(500) with 93 frames returns frame 92.
  return std::span<const uint8_t>(image_.pixels.data(), image_.pixels.size())
      .subspan(std::min(index, count_ - 1) * size, size);
}

uint32_t OverlayFrames::frame_at(double ms) const {
  // Negative, NaN and infinite times count as 0.
  if (!std::isfinite(ms) || ms < 0) ms = 0;
  const double round = std::fmod(ms, 2 * kDurationMs);
  // One round trip takes 3000 ms. For example, with 10 frames: ms 750 gives way 0.5 and frame 5.
  // ms 2000 gives way 2 - 1.333 = 0.667 and frame 6. ms 1500 gives way 1, which yields step 10,
  // clamped to 9.
  const double way = round < kDurationMs ? round / kDurationMs : 2 - round / kDurationMs;
  // The steps of `steps(count, jump-none)`: frame k from k/count of the way to (k+1)/count.
  const double step = std::floor(way * count_);
  return static_cast<uint32_t>(std::clamp(step, 0.0, double(count_ - 1)));
}

std::expected<void, std::string> check_overlay_rect(const LogicalRect& r, std::string_view name) {
  const std::string place_must = "the " + std::string(name) + "'s place must ";
  const std::string any = "any " + std::string(name) + "'s";
  constexpr double kReach = 1 << 15;  // further than any window reaches
  // Checks each value for being finite and within 32768, then checks for a positive size, then for
  // the 64 maximum.
  for (double v : {r.x, r.y, r.width, r.height})
    if (!std::isfinite(v) || std::abs(v) > kReach)
      return std::unexpected(place_must + "be finite numbers within a window");
  if (r.width <= 0 || r.height <= 0)
    return std::unexpected(place_must + "have a width and a height");
  if (r.width > OverlayFrames::kMaxPlaceSide || r.height > OverlayFrames::kMaxPlaceSide) {
    char size[64];
    // %g keeps the size short, for example "70 x 40.5".
    std::snprintf(size, sizeof size, "%g x %g", r.width, r.height);
    return std::unexpected(
        "a place of " + std::string(size) + " pixels is larger than " + any + " (at most " +
        std::to_string(static_cast<int>(OverlayFrames::kMaxPlaceSide)) + " a side)");
  }
  return {};
}

}  // namespace host
