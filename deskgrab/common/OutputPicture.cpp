#include "deskgrab/common/OutputPicture.h"

#include <cstring>

namespace deskgrab {

uint8_t* OutputPicture::Row(int r) const {
  size_t row = static_cast<size_t>(bottom_up_ ? height_ - 1 - r : r);
  return buffer_ + row * static_cast<size_t>(width_) * 4;
}

bool OutputPicture::CopyRows(const RECT& dst, const uint8_t* src, size_t src_stride) const {
  int left = dst.left < 0 ? 0 : dst.left;
  int top = dst.top < 0 ? 0 : dst.top;
  int right = dst.right > width_ ? width_ : dst.right;
  int bottom = dst.bottom > height_ ? height_ : dst.bottom;
  if (left >= right || top >= bottom || !src) return false;
  const uint8_t* s = src + static_cast<size_t>(top - dst.top) * src_stride + static_cast<size_t>(left - dst.left) * 4;
  size_t bytes = static_cast<size_t>(right - left) * 4;
  for (int r = top; r < bottom; ++r, s += src_stride) {
    std::memcpy(Row(r) + static_cast<size_t>(left) * 4, s, bytes);
  }
  return true;
}

}  // namespace deskgrab
