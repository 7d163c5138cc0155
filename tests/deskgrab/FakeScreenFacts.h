#pragma once
// Screen facts set by a test: window state, monitor, DPI settings.
#include <windows.h>

#include <memory>

#include "deskgrab/common/IScreenFacts.h"

namespace deskgrab::test {

class FakeScreenFacts : public IScreenFacts {
 public:
  // What FindTopLevelWindow returns for any title.
  HWND window = reinterpret_cast<HWND>(static_cast<UINT_PTR>(0x1234));
  bool maximised = false;
  bool minimised = false;
  bool has_rect = true;
  RECT rect{0, 0, 0, 0};
  HMONITOR monitor = reinterpret_cast<HMONITOR>(static_cast<UINT_PTR>(0x5678));
  bool has_mode = true;
  RECT mode{0, 0, 1920, 1080};

  bool dpi_aware = false;
  bool per_monitor = false;
  bool can_convert = false;
  double convert_factor = 1.0;  // logical -> physical
  bool can_read_dpi = false;
  bool dpi_ok = true;
  UINT dpi_x = 96, dpi_y = 96;
  int screen_x = 96, screen_y = 96;
  bool has_log_pixels = false;
  DWORD log_pixels = 96;

  HWND FindTopLevelWindow(const char*) override { return window; }
  bool IsMaximised(HWND) override { return maximised; }
  bool IsMinimised(HWND) override { return minimised; }
  bool WindowRect(HWND, RECT* r) override {
    if (has_rect) *r = rect;
    return has_rect;
  }
  HMONITOR NearestMonitor(HWND) override { return monitor; }
  bool MonitorModeRect(HMONITOR, RECT* r) override {
    if (has_mode) *r = mode;
    return has_mode;
  }
  bool ProcessDpiAware() override { return dpi_aware; }
  bool PerMonitorDpiAvailable() override { return per_monitor; }
  bool CanConvertLogicalToPhysical() override { return can_convert; }
  bool LogicalToPhysical(HWND, POINT* p) override {
    p->x = static_cast<LONG>(p->x * convert_factor);
    p->y = static_cast<LONG>(p->y * convert_factor);
    return true;
  }
  bool CanReadMonitorDpi() override { return can_read_dpi; }
  bool MonitorDpi(HMONITOR, UINT* x, UINT* y) override {
    if (!dpi_ok) return false;
    *x = dpi_x;
    *y = dpi_y;
    return true;
  }
  void ScreenDpi(int* x, int* y) override {
    *x = screen_x;
    *y = screen_y;
  }
  bool LogPixels(DWORD* v) override {
    if (has_log_pixels) *v = log_pixels;
    return has_log_pixels;
  }
};

// A plain window at `rect` on a monitor of `scale` (per-monitor DPI).
inline std::unique_ptr<FakeScreenFacts> WindowAt(const RECT& rect, double scale = 1.0) {
  auto f = std::make_unique<FakeScreenFacts>();
  f->rect = rect;
  f->per_monitor = true;
  f->can_read_dpi = true;
  f->dpi_x = f->dpi_y = static_cast<UINT>(96 * scale);
  return f;
}

}  // namespace deskgrab::test
