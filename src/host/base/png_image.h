#pragma once
// PNG decoding into 8-bit RGBA pixels (libpng). Any thread.
#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace host {

// Decoded pixels in pages of their own, handed back to the system as soon as they are dropped.
// From the allocator, a picture of a few MiB freed on another thread would stay with the arena of
// the thread that decoded it (the program keeps freed blocks of up to 16 MiB for the journal's
// reads, and malloc_trim leaves another arena's top alone).
class PixelBuffer {
 public:
  PixelBuffer() = default;
  // Zeroed; an empty buffer where the system has no room.
  explicit PixelBuffer(size_t size);
  ~PixelBuffer();
  PixelBuffer(PixelBuffer&& other) noexcept;
  PixelBuffer& operator=(PixelBuffer&& other) noexcept;
  PixelBuffer(const PixelBuffer&) = delete;
  PixelBuffer& operator=(const PixelBuffer&) = delete;

  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

struct RgbaImage {
  uint32_t width = 0;
  uint32_t height = 0;
  PixelBuffer pixels;  // width × height × 4, rows top to bottom
};

std::expected<RgbaImage, std::string> decode_png(std::span<const uint8_t> png);

}  // namespace host
