/*
 * Turns pixel rows, picture files and PNG resources into GDI bitmaps or caller-held pixel buffers,
 * and GDI bitmaps into I420 frames. Both picture readers decode through GDI+ and pass the Bitmap
 * to CopyBitmapPixels, which converts it to the requested 24- or 32-bit layout straight into the
 * caller's buffer. ScaleFrame builds its source with CreateDibFromPixels and stretches it between
 * two memory DCs. BitmapToI420 reads a bitmap's rows through GetDIBits and hands them to
 * BitmapPixelsToI420, which converts with libyuv.
 */
#include "VideoRender/DibPictures.h"

#include <objidl.h>
#include <gdiplus.h>

#include <cstring>
#include <string>
#include <vector>

#include <libyuv/convert.h>

#include "ServiceUtil/TextConvert.h"
#include "Util/WinHandle.h"
#include "VideoRender/PictureHelpers.h"

namespace zarn {
namespace {

// Copies the locked pixels of a GDI+ bitmap into the caller's buffer.
bool CopyBitmapPixels(Gdiplus::Bitmap* bitmap, int* width, int* height, PixelBuffer& buffer, uint32_t* capacity,
                      int bits_per_pixel, bool flip) {
  // FromFile and FromStream can return a Bitmap in an error state, so its status is checked as
  // well as the pointer.
  if (!bitmap || bitmap->GetLastStatus() != Gdiplus::Ok) return false;
  Gdiplus::PixelFormat format;
  if (bits_per_pixel == 24) format = PixelFormat24bppRGB;
  else if (bits_per_pixel == 32) format = PixelFormat32bppARGB;
  else return false;
  Gdiplus::Rect rect(0, 0, static_cast<INT>(bitmap->GetWidth()), static_cast<INT>(bitmap->GetHeight()));
  uint32_t stride = DibStride(rect.Width, bits_per_pixel);
  uint32_t length = stride * static_cast<uint32_t>(rect.Height);
  if (length == 0) return false;
  Gdiplus::BitmapData data{};
  data.Width = rect.Width;
  data.Height = rect.Height;
  data.Stride = static_cast<INT>(stride);
  data.PixelFormat = format;
  // A buffer that already holds length bytes is reused. With capacity 1000 and length 800, both
  // the buffer and the capacity stay as they are, so capacity only grows.
  if (!buffer || *capacity < length) {
    buffer = PixelBuffer(new (std::nothrow) uint8_t[length]);
    if (!buffer) return false;
    *capacity = length;
  }
  // With ImageLockModeUserInputBuf, GDI+ writes the converted pixels at Scan0 using the stride set
  // above, so data must describe the caller's buffer before LockBits.
  data.Scan0 = buffer.get();
  // Read straight into the caller's rows (user-supplied buffer).
  if (bitmap->LockBits(&rect, Gdiplus::ImageLockModeRead | Gdiplus::ImageLockModeUserInputBuf, format, &data) !=
      Gdiplus::Ok)
    return false;
  // The pixels are already in the buffer, so the lock is released at once.
  bitmap->UnlockBits(&data);
  // GDI+ writes the top row first; flipping leaves the rows bottom-up.
  if (flip) FlipImageRows(buffer.get(), stride, static_cast<uint32_t>(rect.Height));
  *width = rect.Width;
  *height = rect.Height;
  return true;
}

}  // namespace

HBITMAP CreateDibFromPixels(int width, int height, const uint8_t* pixels, int bits_per_pixel, bool top_down) {
  // pixels must hold height rows of DibStride(width) bytes, since that many bytes are copied.
  if (width <= 0 || height <= 0 || !pixels || (bits_per_pixel != 24 && bits_per_pixel != 32)) return nullptr;
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = width;
  // A negative height makes the section top-down, so the first row copied becomes the picture's
  // top row.
  bi.bmiHeader.biHeight = top_down ? -height : height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = static_cast<WORD>(bits_per_pixel);
  bi.bmiHeader.biCompression = BI_RGB;
  WindowDc screen(nullptr);
  UniqueMemoryDc dc(CreateCompatibleDC(screen.get()));
  void* bits = nullptr;
  UniqueBitmap dib(CreateDIBSection(dc.get(), &bi, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!dib || !bits) return nullptr;
  std::memcpy(bits, pixels, static_cast<size_t>(DibStride(width, bits_per_pixel)) * height);
  return dib.release();
}

HBITMAP ScaleFrame(int width, int height, int bits_per_pixel, const uint8_t* pixels, int target_width,
                   int target_height) {
  if (target_width <= 0 || target_height <= 0) return nullptr;
  UniqueBitmap source(CreateDibFromPixels(width, height, pixels, bits_per_pixel, true));
  if (!source) return nullptr;
  WindowDc screen(nullptr);
  UniqueMemoryDc source_dc(CreateCompatibleDC(screen.get()));
  UniqueMemoryDc target_dc(CreateCompatibleDC(screen.get()));
  if (!source_dc || !target_dc) return nullptr;
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = target_width;
  bi.bmiHeader.biHeight = -target_height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = static_cast<WORD>(bits_per_pixel);
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  UniqueBitmap target(CreateDIBSection(target_dc.get(), &bi, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!target || !bits) return nullptr;
  {
    // The selectors sit in their own block so both bitmaps are selected out of their DCs before
    // the target is handed to the caller.
    ScopedSelectObject select_source(source_dc.get(), source.get());
    ScopedSelectObject select_target(target_dc.get(), target.get());
    // COLORONCOLOR drops rows and columns instead of blending them; the old mode is restored
    // afterwards.
    int old_mode = SetStretchBltMode(target_dc.get(), COLORONCOLOR);
    StretchBlt(target_dc.get(), 0, 0, target_width, target_height, source_dc.get(), 0, 0, width, height, SRCCOPY);
    SetStretchBltMode(target_dc.get(), old_mode);
    // Flushes GDI's batched drawing so the target's bits are complete when the caller reads them.
    GdiFlush();
  }
  return target.release();
}

bool ReadPictureFilePixels(const char* path, int* width, int* height, PixelBuffer& buffer, uint32_t* capacity,
                           int bits_per_pixel, bool flip) {
  if (!path) return false;
  // FromFile takes a wide path, so the path is read in the thread's ANSI code page. An empty path
  // or a failed conversion yields an empty string and false.
  std::wstring wide = MultiByteToWide(CP_THREAD_ACP, path, std::strlen(path));
  if (wide.empty()) return false;
  std::unique_ptr<Gdiplus::Bitmap> bitmap(Gdiplus::Bitmap::FromFile(wide.c_str()));
  return CopyBitmapPixels(bitmap.get(), width, height, buffer, capacity, bits_per_pixel, flip);
}

bool ReadPngResourcePixels(const char* type, int id, int* width, int* height, PixelBuffer& buffer,
                           uint32_t* capacity, int bits_per_pixel, bool flip) {
  HMODULE module = GetModuleHandleA(nullptr);
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), type);
  if (!found) return false;
  DWORD size = SizeofResource(module, found);
  HGLOBAL loaded = LoadResource(module, found);
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  if (!bytes || size == 0) return false;
  // The stream owns its copy of the bytes and frees it with the stream.
  HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, size);
  if (!copy) return false;
  void* target = GlobalLock(copy);
  if (!target) {
    GlobalFree(copy);
    return false;
  }
  std::memcpy(target, bytes, size);
  GlobalUnlock(copy);
  IStream* raw_stream = nullptr;
  // With TRUE the stream frees copy when it is released, so the code frees copy itself only when
  // creating the stream fails.
  if (FAILED(CreateStreamOnHGlobal(copy, TRUE, &raw_stream))) {
    GlobalFree(copy);
    return false;
  }
  // Declared before the bitmap, the stream is released after it, because a GDI+ Bitmap made from a
  // stream keeps reading that stream for its lifetime.
  std::unique_ptr<IStream, void (*)(IStream*)> stream(raw_stream, [](IStream* s) { s->Release(); });
  std::unique_ptr<Gdiplus::Bitmap> bitmap(Gdiplus::Bitmap::FromStream(stream.get()));
  return CopyBitmapPixels(bitmap.get(), width, height, buffer, capacity, bits_per_pixel, flip);
}

int BitmapPixelsToI420(const uint8_t* pixels, int width, int height, int bits_per_pixel, uint8_t* y, int y_stride,
                       uint8_t* u, int u_stride, uint8_t* v, int v_stride) {
  // libyuv's RGB24 and ARGB are the DIB byte orders; a negative height reads bottom-up rows.
  if (bits_per_pixel == 24)
    return libyuv::RGB24ToI420(pixels, static_cast<int>(DibStride(width, 24)), y, y_stride, u, u_stride, v,
                               v_stride, width, height);
  if (bits_per_pixel == 32)
    return libyuv::ARGBToI420(pixels, width * 4, y, y_stride, u, u_stride, v, v_stride, width, height);
  return bits_per_pixel;
}

bool BitmapToI420(HBITMAP bitmap, VideoFrame* holder) {
  if (!bitmap || !holder) return false;
  BITMAP bm{};
  // A bitmap without bits, which is not a DIB section, is refused.
  if (GetObject(bitmap, sizeof(bm), &bm) == 0 || !bm.bmBits) return false;
  int width = bm.bmWidth;
  int height = bm.bmHeight;
  if (width <= 0 || height <= 0) return false;
  // The rows are read through GDI as top-down 32-bit rows: whichever way the
  // section stores them (GDI does not say reliably), the picture comes out upright.
  thread_local std::vector<uint8_t> rows;
  // rows belongs to the thread and persists across calls, so calls on different threads never
  // share it. A 640x480 picture needs 1228800 bytes.
  rows.resize(static_cast<size_t>(width) * height * 4);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = width;
  bi.bmiHeader.biHeight = -height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  WindowDc screen(nullptr);
  // GetDIBits returns the number of rows it copied; any count short of height counts as failure.
  if (GetDIBits(screen.get(), bitmap, 0, static_cast<UINT>(height), rows.data(), &bi, DIB_RGB_COLORS) != height)
    return false;
  uint32_t plane = static_cast<uint32_t>(width) * static_cast<uint32_t>(height);
  // I420 is a full Y plane plus U and V planes of a quarter each. For 640x480, plane is 307200 and
  // size is 460800.
  uint32_t size = plane * 3 / 2;
  if (!holder->data || holder->size < size) {
    holder->data = PixelBuffer(new (std::nothrow) uint8_t[size]);
    if (!holder->data) return false;
  }
  holder->size = size;
  holder->width = width;
  holder->height = height;
  holder->bitsPerPixel = static_cast<uint16_t>(bm.bmBitsPixel);
  uint8_t* y = holder->data.get();
  // U starts right after Y, and V a quarter plane after U. For 640x480, U is at 307200 and V at
  // 384000, and both use a stride of width / 2.
  uint8_t* u = y + plane;
  uint8_t* v = u + plane / 4;
  return BitmapPixelsToI420(rows.data(), width, height, 32, y, width, u, width / 2, v, width / 2) == 0;
}

}  // namespace zarn
