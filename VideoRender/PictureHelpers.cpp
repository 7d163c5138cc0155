#include "VideoRender/PictureHelpers.h"

#include <cstring>
#include <vector>

#include <libyuv/convert_argb.h>
#include <libyuv/convert_from.h>

namespace zarn {

uint32_t DibStride(int width, int bits_per_pixel) {
  if (width <= 0 || bits_per_pixel <= 0) return 0;
  uint64_t bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(bits_per_pixel) / 8 + 3;
  return static_cast<uint32_t>(bytes & ~static_cast<uint64_t>(3));
}

void FlipImageRows(uint8_t* pixels, uint32_t row_bytes, uint32_t rows) {
  if (!pixels || row_bytes == 0 || rows == 0) return;
  std::vector<uint8_t> temp(row_bytes);
  for (uint32_t i = 0; i < rows / 2; ++i) {
    uint8_t* top = pixels + static_cast<size_t>(i) * row_bytes;
    uint8_t* bottom = pixels + static_cast<size_t>(rows - 1 - i) * row_bytes;
    std::memcpy(temp.data(), top, row_bytes);
    std::memcpy(top, bottom, row_bytes);
    std::memcpy(bottom, temp.data(), row_bytes);
  }
}

bool ConvertI420ToRgb(const uint8_t* y, int y_stride, const uint8_t* u, int u_stride, const uint8_t* v,
                      int v_stride, uint8_t* dst, int width, int height, int bits_per_pixel) {
  if (!y || !u || !v || !dst) return false;
  if (bits_per_pixel != 24 && bits_per_pixel != 32) return false;
  if (width <= 0 || height == 0) return false;
  int stride = static_cast<int>(DibStride(width, bits_per_pixel));
  // libyuv's RGB24 and ARGB are byte orders B,G,R and B,G,R,A: the DIB layouts.
  int r = bits_per_pixel == 32
              ? libyuv::I420ToARGB(y, y_stride, u, u_stride, v, v_stride, dst, stride, width, height)
              : libyuv::I420ToRGB24(y, y_stride, u, u_stride, v, v_stride, dst, stride, width, height);
  return r == 0;
}

}  // namespace zarn
