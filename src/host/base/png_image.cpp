#include "host/base/png_image.h"

#include <png.h>

#include <memory>

namespace host {

std::expected<RgbaImage, std::string> decode_png(std::span<const uint8_t> png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size()))
    return std::unexpected(std::string("invalid PNG: ") + image.message);
  std::unique_ptr<png_image, decltype(&png_image_free)> guard(&image, &png_image_free);
  image.format = PNG_FORMAT_RGBA;
  RgbaImage out;
  out.width = image.width;
  out.height = image.height;
  out.pixels.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr))
    return std::unexpected(std::string("invalid PNG: ") + image.message);
  return out;
}

}  // namespace host
