#pragma once
// Pixel helpers of the video view, the recorder and the engines. Pictures are
// laid out as Windows DIBs: rows padded to 4 bytes, 24-bit rows in B,G,R
// order, 32-bit rows in B,G,R,A order.
#include <cstdint>

namespace zarn {

// Bytes per row of a DIB: (width * bits / 8 + 3) rounded down to a multiple of 4.
uint32_t DibStride(int width, int bits_per_pixel);

// Turns a picture upside down in place (row i swaps with row rows-1-i).
// Does nothing for a null buffer or a zero length or count.
void FlipImageRows(uint8_t* pixels, uint32_t row_bytes, uint32_t rows);

// I420 planes into 24-bit RGB or 32-bit ARGB rows of DibStride(width, bits).
// A negative height writes the rows bottom-up. False, writing nothing, for a
// null pointer, a depth other than 24 or 32, or an empty size.
bool ConvertI420ToRgb(const uint8_t* y, int y_stride, const uint8_t* u, int u_stride, const uint8_t* v,
                      int v_stride, uint8_t* dst, int width, int height, int bits_per_pixel);

}  // namespace zarn
