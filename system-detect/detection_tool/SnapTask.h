#pragma once
// A JPEG of the screen area of a window named by its title (or of a
// rectangle inside it), saved into the program's "toolshelper" folder.
//
// Made for one command on the command engine's worker and destroyed after it.
#include <windows.h>

#include <string>
#include <vector>

namespace zarn::detect {

struct SnapRequest {
  std::wstring title;
  bool student = true;
  int64_t time = 0;
  RECT rect = {};  // left, top, right, bottom in the window's client coordinates
};

class SnapTask {
 public:
  SnapTask();
  explicit SnapTask(std::wstring folder);
  SnapTask(const SnapTask&) = delete;
  SnapTask& operator=(const SnapTask&) = delete;

  // The saved file's path, or empty when nothing was saved.
  std::wstring CaptureDesktop(const SnapRequest& request, bool student, const RECT* rect);

  // The screen area of the window (or of rect inside its client area), cut at the
  // window's right and bottom edges. Without rect: the whole window, or its
  // monitor's work area when it is maximised.
  bool GetCaptureRect(HWND window, const RECT* rect, RECT& out);
  // The union of the rectangle's parts on the monitors' work areas; false (out
  // untouched) when no part is on a monitor.
  bool ClipToMonitors(const RECT& rect, RECT& out) const;
  // "<folder>\<seconds>.jpg", or "<seconds>-<n>.jpg" when that file exists.
  std::wstring NextFileName() const;

  // Whether the process became DPI aware (the shell sets it); rectangles are then scaled.
  static void SetDpiAware(bool aware);

 private:
  bool FindCaptureArea(const std::wstring& title, const RECT* rect, RECT& out);

  double scale_x_ = 1.0;
  double scale_y_ = 1.0;
  std::wstring student_folder_;
  std::wstring teacher_folder_;
  std::vector<MONITORINFO> monitors_;
};

}  // namespace zarn::detect
