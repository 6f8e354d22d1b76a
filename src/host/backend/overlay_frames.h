#pragma once
// Frames drawn over a page: a small animation as finished pictures, a strip of equal frames, top
// to bottom, that the page drew once, and the frame to show at a time of the animation. The web
// view's own frame loop is not needed to show them: a backend puts them on screen over the page.
// Any thread (an object is not changed after it is made).
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "host/base/png_image.h"

namespace host {

// A place in the page, in CSS (logical) pixels from the web view's top-left corner.
struct LogicalRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const LogicalRect&) const = default;
};

class OverlayFrames {
 public:
  // One way of the animation; it runs there and back (alternating) without end.
  static constexpr double kDurationMs = 1500;
  static constexpr uint32_t kMaxFrames = 1024;
  // What the frames can be, so that a page cannot have the window make and keep pictures of any
  // size: a place of a few dozen CSS pixels a side (our page's is 38 x 41), frames of that at a
  // scale of up to 4, and a strip of up to 2^21 pixels in all (8 MiB decoded; our page's 93
  // frames at scale 3 are 1.3 million), from a PNG file of up to 1 MiB (theirs is 0.8 MiB). All of
  // it is checked from the PNG header, before any pixel is decoded.
  static constexpr double kMaxPlaceSide = 64;
  static constexpr uint32_t kMaxFrameSide = 256;
  static constexpr uint64_t kMaxStripPixels = uint64_t{1} << 21;
  static constexpr size_t kMaxPngBytes = size_t{1} << 20;
  // The bytes of the PNG that check_header reads.
  static constexpr size_t kHeaderBytes = 24;

  // Whether a PNG whose first bytes are `head` can be a strip of `count` frames, from its size
  // in bytes and the image size its header gives; or the reason it cannot. Reads only `head`.
  // `name` is the caller's word for what the frames show, as the reasons call it.
  static std::expected<void, std::string> check_header(std::span<const uint8_t> head,
                                                       size_t png_bytes, uint32_t count,
                                                       std::string_view name);

  // From the strip's PNG: `count` frames of the image's width, its height divided evenly.
  // Checked with check_header first.
  static std::expected<std::shared_ptr<const OverlayFrames>, std::string> from_png(
      std::span<const uint8_t> png, uint32_t count, std::string_view name);

  uint32_t count() const { return count_; }
  uint32_t frame_width() const { return image_.width; }
  uint32_t frame_height() const { return frame_height_; }
  // Rows of frame `index` (clamped to the last): frame_width × frame_height × 4 bytes, RGBA with
  // straight alpha.
  std::span<const uint8_t> frame(uint32_t index) const;

  // The frame shown `ms` after the animation started: the frames are the even steps of one way,
  // each held for an equal share of it, forwards on even runs and backwards on odd ones.
  uint32_t frame_at(double ms) const;

 private:
  OverlayFrames(RgbaImage image, uint32_t count, uint32_t frame_height)
      : image_(std::move(image)), count_(count), frame_height_(frame_height) {}
  RgbaImage image_;
  uint32_t count_;
  uint32_t frame_height_;
};

// A place the page gave: finite, within reach of any window, and the size of frames over a page
// (1 to kMaxPlaceSide a side); or the reason it is not one, with `name` as in check_header.
std::expected<void, std::string> check_overlay_rect(const LogicalRect& rect, std::string_view name);

}  // namespace host
