#pragma once
// Pixel and picture helpers of the video view, the recorder and the engines.
// Pictures are laid out as Windows DIBs: rows padded to 4 bytes, 24-bit rows
// in B,G,R order, 32-bit rows in B,G,R,A order. The GDI+ functions need GDI+
// started by the program (GdiplusStartup). None of them throws.
//
// Pixel buffers passed in and out are a shared buffer plus its capacity in
// bytes, both kept by the caller: a function replaces the buffer when it is
// missing or too small and updates the capacity.
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "Records/VideoFrame.h"
#include "Util/ComPtr.h"

namespace Gdiplus {
class Bitmap;
}

namespace zarn {

using PixelBuffer = std::shared_ptr<uint8_t[]>;

// Bytes per row of a DIB: (width * bits / 8 + 3) rounded down to a multiple of 4.
uint32_t DibStride(int width, int bits_per_pixel);

// Turns a picture upside down in place (row i swaps with row rows-1-i).
// Does nothing for a null buffer or a zero length or count.
void FlipImageRows(uint8_t* pixels, uint32_t row_bytes, uint32_t rows);

// A 24- or 32-bit DIB section holding a copy of height rows of DibStride
// bytes; top_down says the rows' order. Null for an empty size, another depth,
// no pixels, or when GDI fails. The caller deletes it.
HBITMAP CreateDibFromPixels(int width, int height, const uint8_t* pixels, int bits_per_pixel, bool top_down);

// The top-down picture stretched (COLORONCOLOR) to a new top-down DIB section
// of the target size and the same depth. Null on failure.
HBITMAP ScaleFrame(int width, int height, int bits_per_pixel, const uint8_t* pixels, int target_width,
                   int target_height);

// Index of the first GDI+ encoder whose MIME type matches (any letter case),
// its CLSID in *clsid; -1 when there is none.
int GetEncoderClsid(const wchar_t* mime_type, CLSID* clsid);

// A PNG resource of the program's own module as a GDI+ bitmap, with the
// stream whose memory the bitmap reads from (released after the bitmap).
struct PngResource {
  ComPtr<IStream> stream;
  std::unique_ptr<Gdiplus::Bitmap> bitmap;
  PngResource();
  ~PngResource();
};
// Null when the resource is missing or cannot be read as a picture.
std::unique_ptr<PngResource> LoadPngResource(const char* type, int id);

// Reads a picture file (path in the thread's ANSI code page) into 24-bit RGB
// or 32-bit ARGB rows of DibStride bytes; top-down as stored, bottom-up with
// flip. *capacity becomes the picture's length.
bool ReadPictureFilePixels(const std::string& path, int* width, int* height, std::shared_ptr<uint8_t[]>& pixels,
                           uint32_t* capacity, int bits_per_pixel, bool flip);
// The same for a PNG resource of the program.
bool ReadPngResourcePixels(const char* type, int id, int* width, int* height, std::shared_ptr<uint8_t[]>& pixels,
                           uint32_t* capacity, int bits_per_pixel, bool flip);

// 24-bit RGB (stride DibStride) or 32-bit ARGB (stride width * 4) rows into
// I420 planes, row for row. 0 on success; the depth itself for another depth.
int BitmapPixelsToI420(const uint8_t* pixels, int width, int height, int bits_per_pixel, uint8_t* y, int y_stride,
                       uint8_t* u, int u_stride, uint8_t* v, int v_stride);

// The pixels of a DIB section as one upright I420 picture (Y, then U, then V,
// no row gaps) in holder, whose buffer grows when it is short (holder.size is its
// capacity). False for a null handle or a bitmap without bits.
bool BitmapToI420(HBITMAP bitmap, VideoFrame& holder);

// I420 planes into 24-bit RGB or 32-bit ARGB rows of DibStride(width, bits).
// A negative height writes the rows bottom-up. False, writing nothing, for a
// null pointer, a depth other than 24 or 32, or an empty size.
bool ConvertI420ToRgb(const uint8_t* y, int y_stride, const uint8_t* u, int u_stride, const uint8_t* v, int v_stride,
                      uint8_t* dst, int width, int height, int bits_per_pixel);

}  // namespace zarn
