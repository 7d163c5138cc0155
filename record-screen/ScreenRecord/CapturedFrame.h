#pragma once
// One picture of the target window in the capture queue: 32 bits per pixel,
// bottom row first, the capture rectangle's size.
#include <cstdint>
#include <memory>
#include <vector>

namespace zarn::recscreen {

struct CapturedFrame {
  int64_t time_us = 0;  // steady clock
  int16_t bits_per_pixel = 32;
  int32_t width = 0;
  int32_t height = 0;
  uint32_t size = 0;  // width * height * 4
  std::shared_ptr<std::vector<uint8_t>> pixels;
};

}  // namespace zarn::recscreen
