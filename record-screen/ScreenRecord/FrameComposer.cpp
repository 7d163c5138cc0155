/*
 * Builds each 1200 x 600 recorded picture with GDI. LoadBackground scales a picture into
 * background_, kept selected in background_dc_, and creates picture_, a top-down DIB kept selected
 * in picture_dc_. SetCaptureSize makes capture_, a bottom-up DIB the size of the capture
 * rectangle, which TakeCapture fills byte for byte. Compose copies the background into picture_,
 * stretches capture areas over it and converts picture_ to I420, so it fails until a background is
 * loaded.
 */
#include "record-screen/ScreenRecord/FrameComposer.h"

#include <cstring>

#include "Util/LogLine.h"
#include "VideoRender/PictureHelpers.h"

namespace zarn::recscreen {
namespace {

HBITMAP CreateDib32(int width, int height, bool top_down, void** bits) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = width;
  // A negative height makes the DIB top-down, first row on top; a positive one is bottom-up.
  bi.bmiHeader.biHeight = top_down ? -height : height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  return CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, bits, nullptr, 0);
}

}  // namespace

bool FrameComposer::LoadBackground(bool from_resource, const std::string& file) {
  int width = 0, height = 0;
  PixelBuffer pixels;
  uint32_t capacity = 0;
  bool read = from_resource
                  ? ReadPngResourcePixels("PNG", kBackgroundResource, &width, &height, pixels, &capacity, 32, false)
                  : ReadPictureFilePixels(file.c_str(), &width, &height, pixels, &capacity, 32, false);
  if (!read) {
    ZARN_LOG(LogLevel::Warn) << "background not loaded: " << (from_resource ? std::string("resource") : file);
    return false;
  }
  UniqueBitmap scaled(ScaleFrame(width, height, 32, pixels.get(), kWidth, kHeight));
  void* bits = nullptr;
  UniqueBitmap picture(CreateDib32(kWidth, kHeight, true, &bits));
  if (!scaled || !picture) return false;
  // The memory DCs are created once and kept across later backgrounds.
  if (!background_dc_) background_dc_.reset(CreateCompatibleDC(nullptr));
  if (!picture_dc_) picture_dc_.reset(CreateCompatibleDC(nullptr));
  if (!background_dc_ || !picture_dc_) return false;
  // Selecting the new bitmaps deselects the old ones, which may then go.
  SelectObject(background_dc_.get(), scaled.get());
  SelectObject(picture_dc_.get(), picture.get());
  background_ = std::move(scaled);
  picture_ = std::move(picture);
  return true;
}

bool FrameComposer::SetCaptureSize(int width, int height) {
  // Released first, so a failed call leaves no capture and TakeCapture then refuses every picture.
  ReleaseCapture();
  if (width <= 0 || height <= 0) return false;
  capture_.reset(CreateDib32(width, height, false, &capture_bits_));
  if (!capture_ || !capture_bits_) {
    ReleaseCapture();
    return false;
  }
  // At 32 bits a row needs no padding, so 800 x 450 gives 1,440,000 bytes, the same count
  // GdiCapturer reports for that rectangle.
  capture_bytes_ = static_cast<uint32_t>(width) * static_cast<uint32_t>(height) * 4;
  return true;
}

void FrameComposer::ReleaseCapture() {
  capture_.reset();
  capture_bits_ = nullptr;
  capture_bytes_ = 0;
}

bool FrameComposer::TakeCapture(const uint8_t* pixels, uint32_t size) {
  if (!capture_bits_ || size != capture_bytes_ || !pixels) return false;
  std::memcpy(capture_bits_, pixels, size);
  return true;
}

bool FrameComposer::Compose(const PictureMap& pictures, VideoFrame* i420) {
  if (!picture_dc_ || !background_dc_) return false;
  // Each picture starts from the clean background: nothing of earlier ones stays.
  BitBlt(picture_dc_.get(), 0, 0, kWidth, kHeight, background_dc_.get(), 0, 0, SRCCOPY);
  // The map iterates by kind (teacher, background, board), so later kinds paint over earlier ones;
  // only the board keeps its aspect.
  for (const auto& [kind, spec] : pictures)
    StretchPicture(capture_.get(), spec.destination, spec.source, picture_dc_.get(), kind == kPictureBoard, false);
  // GDI may batch drawing, so it is flushed before BitmapToI420 reads the pixels.
  GdiFlush();
  return i420 && BitmapToI420(picture_.get(), *i420);
}

RECT FrameComposer::AspectCrop(const RECT& source, const RECT& destination) {
  RECT r = source;
  LONG sw = source.right - source.left, sh = source.bottom - source.top;
  LONG dw = destination.right - destination.left, dh = destination.bottom - destination.top;
  // A degenerate source or destination leaves the source uncropped.
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return r;
  // Take a 1600 x 900 source into 400 x 300: the source is wider, so right = left + 400 * 900 /
  // 300 = left + 1200, giving 1200 x 900. A 600 x 800 source gives bottom = top + 300 * 600 / 400
  // = top + 450. The products are taken in 64 bits.
  if (static_cast<float>(sw) / static_cast<float>(sh) > static_cast<float>(dw) / static_cast<float>(dh))
    r.right = r.left + static_cast<LONG>(static_cast<int64_t>(dw) * sh / dh);
  else
    r.bottom = r.top + static_cast<LONG>(static_cast<int64_t>(dh) * sw / dw);
  return r;
}

void FrameComposer::StretchPicture(HBITMAP bitmap, const RECT& destination, const RECT& source, HDC target,
                                   bool keep_aspect, bool alpha) {
  if (!bitmap || !target) return;
  if (destination.left >= destination.right || destination.top >= destination.bottom) return;
  if (source.left >= source.right || source.top >= source.bottom) return;
  UniqueMemoryDc dc(CreateCompatibleDC(target));
  if (!dc) return;
  ScopedSelectObject select(dc.get(), bitmap);
  // The previous stretch mode is restored at the end, leaving the target DC as it was found.
  int old_mode = SetStretchBltMode(target, COLORONCOLOR);
  RECT s = keep_aspect ? AspectCrop(source, destination) : source;
  int dw = destination.right - destination.left, dh = destination.bottom - destination.top;
  int sw = s.right - s.left, sh = s.bottom - s.top;
  if (alpha) {
    // Source-over with constant alpha 255 lets the bitmap's own per-pixel alpha decide the blend.
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    AlphaBlend(target, destination.left, destination.top, dw, dh, dc.get(), s.left, s.top, sw, sh, blend);
  } else {
    StretchBlt(target, destination.left, destination.top, dw, dh, dc.get(), s.left, s.top, sw, sh, SRCCOPY);
  }
  SetStretchBltMode(target, old_mode);
}

}  // namespace zarn::recscreen
