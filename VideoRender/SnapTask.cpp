/*
 * Finds a window by title, turns a client-space rectangle inside it into screen coordinates
 * (scaled by the screen DPI when the program is DPI-aware), cuts that to the monitors' work areas
 * collected at construction, and copies those screen pixels from the desktop DC into a new 24-bit
 * DIB section. SetTarget must run before CaptureWindow, which returns nothing while no target
 * window was found.
 */
#include "VideoRender/SnapTask.h"

#include "Util/LogLine.h"
#include "Util/WinHandle.h"

namespace zarn {

// Shared by every instance and read again on each GetCaptureRect call.
std::atomic<bool> SnapTask::dpiAware{false};

SnapTask::SnapTask() { EnumerateMonitors(); }

SnapTask::~SnapTask() = default;

// Enumeration callback: self carries the SnapTask passed by EnumerateMonitors, and returning TRUE
// keeps the enumeration going, so a monitor whose info cannot be read is skipped rather than
// ending the list.
BOOL CALLBACK SnapTask::OnMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM self) {
  if (!monitor) return TRUE;
  MONITORINFO info = {};
  info.cbSize = sizeof(info);
  if (GetMonitorInfoA(monitor, &info)) reinterpret_cast<SnapTask*>(self)->monitors_.push_back(info);
  return TRUE;
}

void SnapTask::EnumerateMonitors() {
  EnumDisplayMonitors(nullptr, nullptr, &SnapTask::OnMonitor, reinterpret_cast<LPARAM>(this));
}

void SnapTask::SetTarget(const std::string& title, const RECT* rect) {
  if (!rect) return;
  title_ = title;
  // Stored as corners: x, y, width, height of 10, 20, 300, 200 become left 10, top 20, right 310,
  // bottom 220.
  snap_ = {rect->left, rect->top, rect->left + rect->right, rect->top + rect->bottom};
  target_ = FindWindowA(nullptr, title_.c_str());
}

void SnapTask::GetCaptureRect(HWND window, const RECT* sub, RECT* out) {
  {
    WindowDc screen(nullptr);
    if (screen) {
      // Integer steps first: 144 DPI gives 14400 / 96 = 150, then 1.5; 120 DPI gives exactly 1.25,
      // which the test below does not scale.
      dpi_x_ = GetDeviceCaps(screen.get(), LOGPIXELSX) * 100 / 96 / 100.0;
      dpi_y_ = GetDeviceCaps(screen.get(), LOGPIXELSY) * 100 / 96 / 100.0;
    }
  }
  RECT frame = {};
  GetWindowRect(window, &frame);
  POINT first = {0, 0};
  POINT second = {frame.right - frame.left, frame.bottom - frame.top};
  if (!sub) {
    if (IsZoomed(window)) {
      MONITORINFO info = {};
      info.cbSize = sizeof(info);
      HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONULL);
      if (monitor && GetMonitorInfoA(monitor, &info))
        second = {info.rcWork.right - info.rcWork.left, info.rcWork.bottom - info.rcWork.top};
    }
  } else {
    first = {sub->left, sub->top};
    second = {sub->right, sub->bottom};
    if (dpiAware.load() && (dpi_x_ > 1.25 || dpi_y_ > 1.25)) {
      first = {static_cast<LONG>(first.x * dpi_x_), static_cast<LONG>(first.y * dpi_y_)};
      second = {static_cast<LONG>(second.x * dpi_x_), static_cast<LONG>(second.y * dpi_y_)};
    }
  }
  ClientToScreen(window, &first);
  ClientToScreen(window, &second);
  out->left = first.x;
  out->top = first.y;
  // Right and bottom are not allowed past the window's own screen edges.
  out->right = frame.right < second.x ? frame.right : second.x;
  out->bottom = frame.bottom < second.y ? frame.bottom : second.y;
}

// out is written only after the loop, so rect and out may be the same RECT, as CaptureWindow
// passes them.
void SnapTask::ClipToMonitors(const RECT& rect, RECT* out) const {
  bool any = false;
  RECT united = {};
  for (const MONITORINFO& m : monitors_) {
    RECT part;
    if (!IntersectRect(&part, &m.rcWork, &rect)) continue;
    if (!any)
      united = part;
    else
      UnionRect(&united, &united, &part);
    any = true;
  }
  if (any) *out = united;
}

HBITMAP SnapTask::CaptureWindow(int* width, int* height) {
  if (!target_ || IsIconic(target_)) return nullptr;
  RECT area = {};
  GetCaptureRect(target_, &snap_, &area);
  ClipToMonitors(area, &area);
  if (!desktop_dc_) {
    ZARN_LOG(LogLevel::Info) << "Get Desktop HDC failed";
    return nullptr;
  }
  int w = area.right - area.left;
  int h = area.bottom - area.top;
  if (w <= 0 || h <= 0) return nullptr;
  UniqueMemoryDc dc(CreateCompatibleDC(desktop_dc_.get()));
  if (!dc) return nullptr;
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = -h;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  UniqueBitmap dib(CreateDIBSection(dc.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!dib) return nullptr;
  {
    ScopedSelectObject select(dc.get(), dib.get());
    BitBlt(dc.get(), 0, 0, w, h, desktop_dc_.get(), area.left, area.top, SRCCOPY);
  }
  *width = w;
  *height = h;
  // Ownership passes to the caller; the UniqueBitmap no longer deletes it.
  return dib.release();
}

}  // namespace zarn
