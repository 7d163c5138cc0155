#pragma once
// The caller's buffer seen as a 32-bit picture: rows of width * 4 bytes with
// no gap, top row first or, when bottom-up, bottom row first.
#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace deskgrab {

class OutputPicture {
 public:
  OutputPicture(uint8_t* buffer, int width, int height, bool bottom_up)
      : buffer_(buffer), width_(width), height_(height), bottom_up_(bottom_up) {}

  int width() const { return width_; }
  int height() const { return height_; }

  // Start of picture row r, counted from the top.
  uint8_t* Row(int r) const;

  // Copies the rows of a source block (top row first, `src_stride` bytes
  // apart) to `dst` in picture coordinates. Parts of `dst` outside the
  // picture are dropped, so a rounding slip never writes past the buffer.
  // False when nothing landed in the picture.
  bool CopyRows(const RECT& dst, const uint8_t* src, size_t src_stride) const;

 private:
  uint8_t* buffer_;
  int width_;
  int height_;
  bool bottom_up_;
};

}  // namespace deskgrab
