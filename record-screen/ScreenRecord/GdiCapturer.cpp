#include "record-screen/ScreenRecord/GdiCapturer.h"

#include <algorithm>
#include <cstring>

namespace zarn::recscreen {

GdiCapturer::~GdiCapturer() {
  dib_.reset();
  memory_dc_.reset();
}

void GdiCapturer::SetTarget(const std::string& title, const RECT& rect) {
  title_ = title;
  rect_ = rect;
  window_ = FindWindowA(nullptr, title.c_str());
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
  if (bi.bmiHeader.biWidth > 0 && bi.bmiHeader.biHeight > 0)
    dib_.reset(CreateDIBSection(screen_dc_->get(), &bi, DIB_RGB_COLORS, &bits_, nullptr, 0));
}

bool GdiCapturer::Capture(CapturedFrame* frame) {
  if (!window_ || IsIconic(window_) || !dib_ || !bits_ || !screen_dc_) return false;
  RECT w{};
  if (!GetWindowRect(window_, &w)) return false;
  int width = rect_.right - rect_.left;
  int height = rect_.bottom - rect_.top;
  int copy_w = std::min<int>(width, w.right - w.left);
  int copy_h = std::min<int>(height, w.bottom - w.top);
  {
    ScopedSelectObject select(memory_dc_.get(), dib_.get());
    BitBlt(memory_dc_.get(), 0, 0, copy_w, copy_h, screen_dc_->get(), w.left + rect_.left, w.top + rect_.top, SRCCOPY);
    GdiFlush();
  }
  uint32_t row = static_cast<uint32_t>((width * 32 / 8 + 3) & ~3);
  uint32_t size = row * static_cast<uint32_t>(height);
  if (!frame->pixels || frame->pixels->size() < size) frame->pixels = std::make_shared<std::vector<uint8_t>>(size);
  std::memcpy(frame->pixels->data(), bits_, size);
  frame->width = width;
  frame->height = height;
  frame->bits_per_pixel = 32;
  frame->size = size;
  return true;
}

}  // namespace zarn::recscreen
