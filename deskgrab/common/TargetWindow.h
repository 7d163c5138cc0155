#pragma once
// The target window of a capture object and the geometry both back-ends share:
// where the window is, in logical and physical pixels, the DPI scale of its
// monitor, and from these the size of the output picture.
//
// Used by one thread at a time (the owner's capture thread; SetWindowName may
// come from another thread only while no capture runs).
#include <windows.h>

#include <memory>

#include "deskgrab/common/IScreenFacts.h"

namespace deskgrab {

// What one Capture call works on.
struct CapturePlan {
  RECT target;     // the window in physical pixels
  double scale_x;  // monitor scale (DPI / 96)
  double scale_y;
  int width;  // output picture size
  int height;
};

class TargetWindow {
 public:
  explicit TargetWindow(std::unique_ptr<IScreenFacts> facts);

  // A non-empty title makes the top-level window of that exact title the
  // target (null when there is none); an empty or null title keeps it.
  void SetWindowName(const char* title);
  HWND window() const { return window_; }

  // The window's screen rectangle: a maximised window clipped to its
  // monitor's display mode, a minimised one empty (and true). False when
  // there is no target or its rectangle cannot be read.
  bool GetTargetWindowRect(RECT* rect);
  // The same in physical pixels, converted only for a DPI-unaware process on
  // a system with per-monitor DPI.
  bool GetPhysicalTargetRect(RECT* rect);
  // Horizontal and vertical DPI / 96 of a monitor; false without a monitor.
  bool GetMonitorScale(HMONITOR monitor, double* scale_x, double* scale_y);

  // Target, scale and output size; false when there is nothing to capture
  // (no target, minimised, empty, no monitor).
  bool PlanCapture(CapturePlan* plan);

 private:
  std::unique_ptr<IScreenFacts> facts_;
  HWND window_ = nullptr;
};

}  // namespace deskgrab
