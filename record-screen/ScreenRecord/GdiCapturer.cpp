/*
 * Captures a window's area of the screen into a fixed-size DIB with GDI. SetTarget names the
 * window and rebuilds the screen DC, memory DC and DIB for the given rectangle. Capture looks the
 * window up again each time, copies or stretches its current screen area into the DIB, and copies
 * the bits into a CapturedFrame.
 */
#include "record-screen/ScreenRecord/GdiCapturer.h"

#include <cstring>

#include "deskgrab/common/WinScreenFacts.h"

namespace zarn::recscreen {

GdiCapturer::GdiCapturer() : GdiCapturer(std::make_unique<deskgrab::WinScreenFacts>()) {}

GdiCapturer::GdiCapturer(std::unique_ptr<deskgrab::IScreenFacts> facts) : target_(std::move(facts)) {}

GdiCapturer::~GdiCapturer() {
  dib_.reset();
  memory_dc_.reset();
}

void GdiCapturer::SetTarget(const std::string& title, const RECT& rect) {
  rect_ = rect;
  target_.SetWindowName(title.c_str());
  // This is the screen's DC, so the window's screen coordinates address it directly.
  screen_dc_ = std::make_unique<WindowDc>(nullptr);
  memory_dc_.reset(CreateCompatibleDC(screen_dc_->get()));
  dib_.reset();
  bits_ = nullptr;
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = rect.right - rect.left;
  bi.bmiHeader.biHeight = rect.bottom - rect.top;  // bottom row first
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  // A non-positive size leaves dib_ null, and every Capture then returns false.
  if (bi.bmiHeader.biWidth > 0 && bi.bmiHeader.biHeight > 0)
    dib_.reset(CreateDIBSection(screen_dc_->get(), &bi, DIB_RGB_COLORS, &bits_, nullptr, 0));
}

bool GdiCapturer::Capture(CapturedFrame* frame) {
  if (!dib_ || !bits_ || !screen_dc_ || !memory_dc_) return false;
  // The window as the screen has it: in this per-monitor aware process that
  // is physical pixels, the rectangle's size times the display scale.
  RECT w{};
  if (!target_.GetTargetWindowRect(&w) || w.right <= w.left || w.bottom <= w.top) return false;
  int width = rect_.right - rect_.left;
  int height = rect_.bottom - rect_.top;
  int window_w = w.right - w.left;
  int window_h = w.bottom - w.top;
  {
    ScopedSelectObject select(memory_dc_.get(), dib_.get());
    // For example, an 800 x 600 rectangle with the window at 1200 x 900 on a 150% display is
    // stretched down to 800 x 600.
    if (window_w == width && window_h == height) {
      BitBlt(memory_dc_.get(), 0, 0, width, height, screen_dc_->get(), w.left, w.top, SRCCOPY);
    } else {
      int old_mode = SetStretchBltMode(memory_dc_.get(), COLORONCOLOR);
      StretchBlt(memory_dc_.get(), 0, 0, width, height, screen_dc_->get(), w.left, w.top, window_w, window_h, SRCCOPY);
      SetStretchBltMode(memory_dc_.get(), old_mode);
    }
    GdiFlush();
  }
  // At 32 bits the rounding to 4 bytes changes nothing: width 1000 gives a 4000-byte row.
  uint32_t row = static_cast<uint32_t>((width * 32 / 8 + 3) & ~3);
  uint32_t size = row * static_cast<uint32_t>(height);
  // The buffer is replaced only when too small, so a reused frame may hold more bytes than size
  // says.
  if (!frame->pixels || frame->pixels->size() < size) frame->pixels = std::make_shared<std::vector<uint8_t>>(size);
  std::memcpy(frame->pixels->data(), bits_, size);
  frame->width = width;
  frame->height = height;
  frame->bits_per_pixel = 32;
  frame->size = size;
  return true;
}

}  // namespace zarn::recscreen
