/*
 * Decodes PNG data through libpng's simplified API into RGBA pixels held in a PixelBuffer. The
 * buffer's memory is an anonymous mapping of its own, unmapped when the buffer is destroyed or
 * overwritten by a move.
 */
#include "host/base/png_image.h"

#include <png.h>
#include <sys/mman.h>

#include <memory>
#include <utility>

namespace host {

PixelBuffer::PixelBuffer(size_t size) {
  if (size == 0) return;
  // A private anonymous mapping comes zero-filled; on failure the buffer stays empty, which
  // callers detect by its size.
  void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return;
  data_ = static_cast<uint8_t*>(mapped);
  size_ = size;
}

PixelBuffer::~PixelBuffer() {
  if (data_) munmap(data_, size_);
}

PixelBuffer::PixelBuffer(PixelBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

PixelBuffer& PixelBuffer::operator=(PixelBuffer&& other) noexcept {
  if (this != &other) {
    if (data_) munmap(data_, size_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

std::expected<RgbaImage, std::string> decode_png(std::span<const uint8_t> png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size()))
    return std::unexpected(std::string("invalid PNG: ") + image.message);
  std::unique_ptr<png_image, decltype(&png_image_free)> guard(&image, &png_image_free);
  // Set after the header is read and before PNG_IMAGE_SIZE, so the size comes to width × height ×
  // 4 bytes.
  image.format = PNG_FORMAT_RGBA;
  RgbaImage out;
  out.width = image.width;
  out.height = image.height;
  const size_t size = PNG_IMAGE_SIZE(image);
  out.pixels = PixelBuffer(size);
  if (out.pixels.size() != size) return std::unexpected(std::string("no memory for the picture"));
  // A row stride of 0 asks for tightly packed rows; the guard frees libpng's state on this return
  // and every later one.
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr))
    return std::unexpected(std::string("invalid PNG: ") + image.message);
  return out;
}

}  // namespace host
