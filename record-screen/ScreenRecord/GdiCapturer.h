#pragma once
// The capture of last resort: the target window's area of the screen,
// stretched (or, at the same size, copied) into a 32-bit bottom-up DIB section
// of the capture rectangle's size. The whole window is taken at the size the
// screen has it, so a window on a scaled display, or one that changed size
// since the task started, still fills the picture the composer reads.
// Used by the capture thread only (SetTarget under the owner's lock).
#include <windows.h>

#include <memory>
#include <string>

#include "Util/WinHandle.h"
#include "deskgrab/common/IScreenFacts.h"
#include "deskgrab/common/TargetWindow.h"
#include "record-screen/ScreenRecord/CapturedFrame.h"

namespace zarn::recscreen {

class GdiCapturer {
 public:
  GdiCapturer();  // Windows' own screen facts
  explicit GdiCapturer(std::unique_ptr<deskgrab::IScreenFacts> facts);
  ~GdiCapturer();
  GdiCapturer(const GdiCapturer&) = delete;
  GdiCapturer& operator=(const GdiCapturer&) = delete;

  // Finds the window by its exact title and sizes the DIB to the rectangle.
  void SetTarget(const std::string& title, const RECT& rect);
  // False for a minimised (or missing) window: no picture this time.
  bool Capture(CapturedFrame* frame);

 private:
  deskgrab::TargetWindow target_;
  RECT rect_{};
  std::unique_ptr<WindowDc> screen_dc_;  // the screen's DC
  UniqueMemoryDc memory_dc_;
  UniqueBitmap dib_;
  void* bits_ = nullptr;
};

}  // namespace zarn::recscreen
