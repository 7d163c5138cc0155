#pragma once
// Captures the screen area of a target window (or of a rectangle inside it)
// into a 24-bit top-down DIB section, clipped to the monitors' work areas.
// The monitor list is read once, at construction.
//
// Threads: one owner; the object is not shared.
#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

#include "Util/WinHandle.h"

namespace zarn {

class SnapTask {
 public:
  // Set by a program that made itself DPI-aware: sub-rectangles are then
  // scaled by the screen's DPI factor when it is above 1.25.
  static std::atomic<bool> dpiAware;

  SnapTask();
  ~SnapTask();
  SnapTask(const SnapTask&) = delete;
  SnapTask& operator=(const SnapTask&) = delete;

  // Looks the window up by its title (ANSI); rect is left, top, width, height
  // in its client coordinates. Nothing without a rectangle.
  void SetTarget(const std::string& title, const RECT* rect_xywh);
  // Screen rectangle of the window, or of sub (client coordinates) inside it,
  // cut at the window's right and bottom edges.
  void GetCaptureRect(HWND window, const RECT* sub, RECT* out);
  // Union of the parts of rect inside the monitors' work areas; out stays as
  // it was when no part is.
  void ClipToMonitors(const RECT& rect, RECT* out) const;
  // The target's area as a new DIB section (the caller deletes it); null when
  // the window is missing or minimised or GDI fails.
  HBITMAP CaptureWindow(int* width, int* height);

  HWND target() const { return target_; }
  const RECT& snapRect() const { return snap_; }
  // The monitors as read at construction (tests put their own in).
  std::vector<MONITORINFO>& monitors() { return monitors_; }

 private:
  void EnumerateMonitors();
  static BOOL CALLBACK OnMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM self);

  double dpi_x_ = 1.0;
  double dpi_y_ = 1.0;
  std::vector<MONITORINFO> monitors_;
  std::string title_;
  RECT snap_ = {};
  WindowDc desktop_dc_{GetDesktopWindow(), true};
  HWND target_ = nullptr;
};

}  // namespace zarn
