#pragma once
// One picture: bits per pixel, size, and a shared pixel buffer. Rows are
// bottom-up DIB rows padded to 4 bytes, or, when the record holds an I420
// picture, the Y, U and V planes one after the other. Copies share the pixels.
#include <cstdint>
#include <memory>

namespace zarn {

struct RgbFrame {
  int16_t bits_per_pixel = 0;
  int32_t width = 0;
  int32_t height = 0;
  uint32_t size = 0;  // bytes in use
  std::shared_ptr<uint8_t[]> pixels;
};

}  // namespace zarn
