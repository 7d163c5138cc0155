/*
 * Converts pictures between Windows DIB rows, GDI+ bitmaps, HBITMAPs and I420 planes. Files and
 * PNG resources are decoded by GDI+ and copied through ReadBitmapPixels into a caller-owned
 * buffer. CreateDibFromPixels and ScaleFrame turn such rows back into DIB sections. BitmapToI420
 * reads a section through GetDIBits and hands its rows to libyuv. DibStride is the row-size rule
 * from which every copy length here is computed.
 */
#include "VideoRender/PictureHelpers.h"

#include <cstring>
#include <cwchar>
#include <vector>

#include <libyuv/convert.h>
#include <libyuv/convert_argb.h>
#include <libyuv/convert_from.h>

#include "ServiceUtil/TextConvert.h"
#include "Util/WinHandle.h"
#include "VideoRender/GdiPlus.h"

namespace zarn {
namespace {

// A negative height is how a DIB header marks top-down rows.
BITMAPINFO DibInfo(int width, int height, int bits_per_pixel, bool top_down) {
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = top_down ? -height : height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = static_cast<WORD>(bits_per_pixel);
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

// Copies the locked pixels of a GDI+ bitmap into the caller's buffer.
bool ReadBitmapPixels(Gdiplus::Bitmap* bitmap, int* width, int* height, std::shared_ptr<uint8_t[]>& pixels,
                      uint32_t* capacity, int bits_per_pixel, bool flip) {
  // A failed file or stream constructor shows only in this status.
  if (!bitmap || bitmap->GetLastStatus() != Gdiplus::Ok) return false;
  Gdiplus::PixelFormat format;
  if (bits_per_pixel == 24)
    format = PixelFormat24bppRGB;
  else if (bits_per_pixel == 32)
    format = PixelFormat32bppARGB;
  else
    return false;
  Gdiplus::Rect rect(0, 0, static_cast<INT>(bitmap->GetWidth()), static_cast<INT>(bitmap->GetHeight()));
  if (rect.Width <= 0 || rect.Height <= 0) return false;
  uint32_t stride = DibStride(rect.Width, bits_per_pixel);
  // Locked into our own stride, so the copy needs no row arithmetic.
  std::vector<uint8_t> staging(static_cast<size_t>(stride) * static_cast<size_t>(rect.Height));
  Gdiplus::BitmapData data = {};
  data.Width = static_cast<UINT>(rect.Width);
  data.Height = static_cast<UINT>(rect.Height);
  data.Stride = static_cast<INT>(stride);
  data.PixelFormat = format;
  data.Scan0 = staging.data();
  // With ImageLockModeUserInputBuf, GDI+ writes the pixels into staging at our stride during
  // LockBits, so UnlockBits can follow at once.
  if (bitmap->LockBits(&rect, Gdiplus::ImageLockModeRead | Gdiplus::ImageLockModeUserInputBuf, format, &data) !=
      Gdiplus::Ok)
    return false;
  bitmap->UnlockBits(&data);
  uint32_t length = static_cast<uint32_t>(staging.size());
  // A missing capacity counts as too small, so the buffer is always replaced then. Example: 100x50
  // at 24 bits needs 300 * 50 = 15000 bytes.
  if (!pixels || !capacity || *capacity < length) pixels.reset(new (std::nothrow) uint8_t[length]);
  if (!pixels) return false;
  std::memcpy(pixels.get(), staging.data(), length);
  // GDI+ hands over rows top-down. Flipping makes them bottom-up, like a positive-height DIB.
  if (flip) FlipImageRows(pixels.get(), stride, static_cast<uint32_t>(rect.Height));
  if (capacity) *capacity = length;
  *width = rect.Width;
  *height = rect.Height;
  return true;
}

}  // namespace

uint32_t DibStride(int width, int bits_per_pixel) {
  if (width <= 0 || bits_per_pixel <= 0) return 0;
  // Example: width 5 at 24 bits is 15 bytes, plus 3 is 18, rounded down to 16. Width 4 is 12 plus
  // 3, so 12.
  uint64_t bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(bits_per_pixel) / 8 + 3;
  return static_cast<uint32_t>(bytes & ~static_cast<uint64_t>(3));
}

void FlipImageRows(uint8_t* pixels, uint32_t row_bytes, uint32_t rows) {
  if (!pixels || row_bytes == 0 || rows == 0) return;
  std::vector<uint8_t> temp(row_bytes);
  // With an odd count, the middle row stays in place.
  for (uint32_t i = 0; i < rows / 2; ++i) {
    uint8_t* top = pixels + static_cast<size_t>(i) * row_bytes;
    uint8_t* bottom = pixels + static_cast<size_t>(rows - 1 - i) * row_bytes;
    std::memcpy(temp.data(), top, row_bytes);
    std::memcpy(top, bottom, row_bytes);
    std::memcpy(bottom, temp.data(), row_bytes);
  }
}

HBITMAP CreateDibFromPixels(int width, int height, const uint8_t* pixels, int bits_per_pixel, bool top_down) {
  if (width <= 0 || height <= 0 || !pixels || (bits_per_pixel != 24 && bits_per_pixel != 32)) return nullptr;
  WindowDc screen(nullptr);
  UniqueMemoryDc dc(CreateCompatibleDC(screen.get()));
  if (!dc) return nullptr;
  BITMAPINFO info = DibInfo(width, height, bits_per_pixel, top_down);
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(dc.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!dib) return nullptr;
  // A section without bits cannot be filled, so it is deleted rather than returned.
  if (!bits) {
    DeleteObject(dib);
    return nullptr;
  }
  // The caller's buffer must hold DibStride(width, bits) * height bytes, the amount copied here.
  std::memcpy(bits, pixels, static_cast<size_t>(DibStride(width, bits_per_pixel)) * static_cast<size_t>(height));
  return dib;
}

HBITMAP ScaleFrame(int width, int height, int bits_per_pixel, const uint8_t* pixels, int target_width,
                   int target_height) {
  if (target_width <= 0 || target_height <= 0) return nullptr;
  WindowDc screen(nullptr);
  UniqueMemoryDc source_dc(CreateCompatibleDC(screen.get()));
  UniqueMemoryDc target_dc(CreateCompatibleDC(screen.get()));
  if (!source_dc || !target_dc) return nullptr;
  UniqueBitmap source(CreateDibFromPixels(width, height, pixels, bits_per_pixel, true));
  if (!source) return nullptr;
  BITMAPINFO info = DibInfo(target_width, target_height, bits_per_pixel, true);
  void* bits = nullptr;
  UniqueBitmap target(CreateDIBSection(target_dc.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!target) return nullptr;
  {
    ScopedSelectObject in(source_dc.get(), source.get());
    ScopedSelectObject out(target_dc.get(), target.get());
    // COLORONCOLOR drops or repeats rows and columns without blending. The DC's previous mode is
    // put back afterwards.
    int mode = SetStretchBltMode(target_dc.get(), COLORONCOLOR);
    StretchBlt(target_dc.get(), 0, 0, target_width, target_height, source_dc.get(), 0, 0, width, height, SRCCOPY);
    SetStretchBltMode(target_dc.get(), mode);
  }
  return target.release();
}

int GetEncoderClsid(const wchar_t* mime_type, CLSID* clsid) {
  if (!mime_type || !clsid) return -1;
  UINT count = 0, bytes = 0;
  if (Gdiplus::GetImageEncodersSize(&count, &bytes) != Gdiplus::Ok || count == 0 || bytes == 0) return -1;
  // bytes covers the codec array plus the strings its entries point into, so it is larger than
  // count records.
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[bytes]);
  if (!buffer) return -1;
  auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.get());
  if (Gdiplus::GetImageEncoders(count, bytes, codecs) != Gdiplus::Ok) return -1;
  for (UINT i = 0; i < count; ++i) {
    if (codecs[i].MimeType && _wcsicmp(codecs[i].MimeType, mime_type) == 0) {
      *clsid = codecs[i].Clsid;
      return static_cast<int>(i);
    }
  }
  return -1;
}

PngResource::PngResource() = default;
PngResource::~PngResource() { bitmap.reset(); }  // before the stream it reads from

std::unique_ptr<PngResource> LoadPngResource(const char* type, int id) {
  HMODULE module = GetModuleHandleA(nullptr);
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), type);
  if (!found) return nullptr;
  DWORD size = SizeofResource(module, found);
  HGLOBAL loaded = LoadResource(module, found);
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  if (!bytes || size == 0) return nullptr;
  // CreateStreamOnHGlobal needs movable global memory, and resource memory is read-only, so the
  // bytes are copied.
  HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, size);
  if (!copy) return nullptr;
  if (void* to = GlobalLock(copy)) {
    std::memcpy(to, bytes, size);
    GlobalUnlock(copy);
  }
  auto picture = std::make_unique<PngResource>();
  // The stream frees the memory when it is released.
  if (FAILED(CreateStreamOnHGlobal(copy, TRUE, picture->stream.Put()))) {
    GlobalFree(copy);
    return nullptr;
  }
  picture->bitmap.reset(new Gdiplus::Bitmap(picture->stream.Get()));  // GDI+ allocates; null when short
  // Returning null here frees the picture: its bitmap goes first, then the stream and the copied
  // memory.
  if (!picture->bitmap || picture->bitmap->GetLastStatus() != Gdiplus::Ok) return nullptr;
  return picture;
}

bool ReadPictureFilePixels(const std::string& path, int* width, int* height, std::shared_ptr<uint8_t[]>& pixels,
                           uint32_t* capacity, int bits_per_pixel, bool flip) {
  std::wstring wide = MultiByteToWide(CP_THREAD_ACP, path.c_str(), path.size());
  // An empty result means an empty path or a failed conversion.
  if (wide.empty()) return false;
  Gdiplus::Bitmap bitmap(wide.c_str());
  return ReadBitmapPixels(&bitmap, width, height, pixels, capacity, bits_per_pixel, flip);
}

bool ReadPngResourcePixels(const char* type, int id, int* width, int* height, std::shared_ptr<uint8_t[]>& pixels,
                           uint32_t* capacity, int bits_per_pixel, bool flip) {
  std::unique_ptr<PngResource> picture = LoadPngResource(type, id);
  if (!picture) return false;
  return ReadBitmapPixels(picture->bitmap.get(), width, height, pixels, capacity, bits_per_pixel, flip);
}

int BitmapPixelsToI420(const uint8_t* pixels, int width, int height, int bits_per_pixel, uint8_t* y, int y_stride,
                       uint8_t* u, int u_stride, uint8_t* v, int v_stride) {
  // libyuv's RGB24 is B,G,R in memory, the 24-bit DIB order. Its ARGB rows are B,G,R,A with no
  // padding, so width * 4 equals their DibStride.
  if (bits_per_pixel == 24)
    return libyuv::RGB24ToI420(pixels, static_cast<int>(DibStride(width, 24)), y, y_stride, u, u_stride, v, v_stride,
                               width, height);
  if (bits_per_pixel == 32)
    return libyuv::ARGBToI420(pixels, width * 4, y, y_stride, u, u_stride, v, v_stride, width, height);
  return bits_per_pixel;
}

bool BitmapToI420(HBITMAP bitmap, VideoFrame& holder) {
  if (!bitmap) return false;
  DIBSECTION dib = {};
  if (GetObjectA(bitmap, sizeof(dib), &dib) != sizeof(dib) || !dib.dsBm.bmBits) return false;
  int width = dib.dsBm.bmWidth;
  int height = dib.dsBm.bmHeight;
  if (width <= 0 || height <= 0) return false;
  // The rows are read through GDI as top-down 32-bit rows: whichever way the
  // section stores them (GDI does not report it reliably), the picture comes out upright.
  thread_local std::vector<uint8_t> rows;
  // The thread_local buffer is reused by later calls on the same thread and keeps its capacity
  // between them.
  rows.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  BITMAPINFO info = DibInfo(width, height, 32, true);
  WindowDc screen(nullptr);
  // GetDIBits returns the number of rows copied, so anything short of height counts as a failure.
  if (GetDIBits(screen.get(), bitmap, 0, static_cast<UINT>(height), rows.data(), &info, DIB_RGB_COLORS) != height)
    return false;
  // Chroma planes of an odd size round up, as libyuv writes them; for even
  // sizes this is width * height / 4 each.
  const int chroma_width = (width + 1) / 2;
  const size_t chroma_size = static_cast<size_t>(chroma_width) * static_cast<size_t>((height + 1) / 2);
  // Example: 5x3 gives 3x2 = 6 bytes per chroma plane, so 15 + 12 = 27 bytes in all.
  uint32_t size = static_cast<uint32_t>(static_cast<size_t>(width) * static_cast<size_t>(height) + 2 * chroma_size);
  // holder.size changes only when the buffer is replaced, so it stays the capacity, not this
  // picture's length.
  if (!holder.data || holder.size < size) {
    holder.data.reset(new (std::nothrow) uint8_t[size]);
    if (!holder.data) {
      holder.size = 0;
      return false;
    }
    holder.size = size;
  }
  holder.width = width;
  holder.height = height;
  // This records the section's own depth, not the I420 layout.
  holder.bitsPerPixel = static_cast<uint16_t>(dib.dsBm.bmBitsPixel);
  uint8_t* y = holder.data.get();
  uint8_t* u = y + static_cast<size_t>(width) * height;
  uint8_t* v = u + chroma_size;
  // Y rows are width apart and U and V rows chroma_width apart, matching the packed planes laid
  // out above.
  return BitmapPixelsToI420(rows.data(), width, height, 32, y, width, u, chroma_width, v, chroma_width) == 0;
}

bool ConvertI420ToRgb(const uint8_t* y, int y_stride, const uint8_t* u, int u_stride, const uint8_t* v, int v_stride,
                      uint8_t* dst, int width, int height, int bits_per_pixel) {
  if (!y || !u || !v || !dst) return false;
  if (bits_per_pixel != 24 && bits_per_pixel != 32) return false;
  if (width <= 0 || height == 0) return false;
  // The output stride is the padded DIB row, so dst must hold DibStride * |height| bytes.
  int stride = static_cast<int>(DibStride(width, bits_per_pixel));
  // libyuv's RGB24 and ARGB are byte orders B,G,R and B,G,R,A: the DIB layouts.
  int r = bits_per_pixel == 32 ? libyuv::I420ToARGB(y, y_stride, u, u_stride, v, v_stride, dst, stride, width, height)
                               : libyuv::I420ToRGB24(y, y_stride, u, u_stride, v, v_stride, dst, stride, width, height);
  return r == 0;
}

}  // namespace zarn
