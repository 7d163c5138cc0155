#pragma once
// One picture an engine hands to its callback. Pixels are packed as in a
// Windows device-independent bitmap (24 or 32 bits, rows padded to 4 bytes).
// The engine owns the frame; it is valid only during the callback, but the
// buffer is shared, so a receiver may keep a reference to it.
#include <cstdint>
#include <memory>

namespace zarn {

struct VideoFrame {
  uint16_t bitsPerPixel = 0;
  int32_t width = 0;
  int32_t height = 0;
  uint32_t size = 0;  // bytes the buffer holds; at least one picture
  std::shared_ptr<uint8_t[]> data;
};

}  // namespace zarn
