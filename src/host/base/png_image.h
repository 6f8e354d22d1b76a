#pragma once
// PNG decoding into 8-bit RGBA pixels (libpng). Any thread.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace host {

struct RgbaImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;  // width × height × 4, rows top to bottom
};

std::expected<RgbaImage, std::string> decode_png(std::span<const uint8_t> png);

}  // namespace host
