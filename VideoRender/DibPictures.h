#pragma once
// GDI and GDI+ picture routines shared by the recorders: DIB sections from
// pixel rows, scaling, pictures from files and PNG resources, and bitmaps to
// I420. GDI+ must be started by the program. Pixel buffers handed in and out
// are a shared buffer plus a capacity the caller keeps; a routine replaces the
// buffer when it is missing or too small. Rows follow DibStride.
#include <windows.h>

#include <cstdint>
#include <memory>

#include "VideoEngine/VideoFrame.h"

namespace zarn {

using PixelBuffer = std::shared_ptr<uint8_t[]>;

// A DIB section (24 or 32 bits) holding a copy of the rows; null on bad input.
HBITMAP CreateDibFromPixels(int width, int height, const uint8_t* pixels, int bits_per_pixel, bool top_down);
// The rows stretched (COLORONCOLOR) into a new top-down DIB of the target size; null on failure.
HBITMAP ScaleFrame(int width, int height, int bits_per_pixel, const uint8_t* pixels, int target_width,
                   int target_height);
// A picture file (any format GDI+ reads) as 24- or 32-bit rows, top row first
// unless flip (then bottom-up). False when it cannot be read.
bool ReadPictureFilePixels(const char* path, int* width, int* height, PixelBuffer& buffer, uint32_t* capacity,
                           int bits_per_pixel, bool flip);
// The same for a PNG resource of the program's own module.
bool ReadPngResourcePixels(const char* type, int id, int* width, int* height, PixelBuffer& buffer,
                           uint32_t* capacity, int bits_per_pixel, bool flip);
// 24-bit RGB or 32-bit ARGB rows to I420 planes; 0 on success.
int BitmapPixelsToI420(const uint8_t* pixels, int width, int height, int bits_per_pixel, uint8_t* y, int y_stride,
                       uint8_t* u, int u_stride, uint8_t* v, int v_stride);
// A DIB section to an upright I420 picture in holder (its buffer replaced when
// too small). False for a null handle or a bitmap without bits.
bool BitmapToI420(HBITMAP bitmap, VideoFrame* holder);

}  // namespace zarn
