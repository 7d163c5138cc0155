#pragma once
// The capture of last resort: BitBlt of the target window's area of the screen
// into a 32-bit bottom-up DIB section. Used by the capture thread only.
#include <windows.h>

#include <memory>
#include <string>

#include "Util/WinHandle.h"
#include "record-screen/ScreenRecord/CapturedFrame.h"

namespace zarn::recscreen {

class GdiCapturer {
 public:
  GdiCapturer() = default;
  ~GdiCapturer();
  GdiCapturer(const GdiCapturer&) = delete;
  GdiCapturer& operator=(const GdiCapturer&) = delete;

  // Finds the window by its exact title and sizes the DIB to the rectangle.
  void SetTarget(const std::string& title, const RECT& rect);
  // False for a minimised (or missing) window: no picture this time.
  bool Capture(CapturedFrame* frame);

 private:
  std::string title_;
  HWND window_ = nullptr;
  RECT rect_{};
  std::unique_ptr<WindowDc> screen_dc_;  // the screen's DC
  UniqueMemoryDc memory_dc_;
  UniqueBitmap dib_;
  void* bits_ = nullptr;
};

}  // namespace zarn::recscreen
