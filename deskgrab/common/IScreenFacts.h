#pragma once
// What the capture geometry asks Windows about the target window, its monitor
// and the DPI settings. WinScreenFacts answers from the system; tests answer
// with their own values (DPI is fixed at 96 under Wine).
#include <windows.h>

namespace deskgrab {

class IScreenFacts {
 public:
  virtual ~IScreenFacts() = default;

  // The top-level window with exactly this title, or null.
  virtual HWND FindTopLevelWindow(const char* title) = 0;
  virtual bool IsMaximised(HWND window) = 0;
  virtual bool IsMinimised(HWND window) = 0;
  virtual bool WindowRect(HWND window, RECT* rect) = 0;
  // The monitor nearest to the window, or null.
  virtual HMONITOR NearestMonitor(HWND window) = 0;
  // Position and size in pixels of the monitor's current display mode.
  virtual bool MonitorModeRect(HMONITOR monitor, RECT* rect) = 0;

  virtual bool ProcessDpiAware() = 0;
  // Windows 8.1 (6.3) or later.
  virtual bool PerMonitorDpiAvailable() = 0;
  // LogicalToPhysicalPointForPerMonitorDPI is present.
  virtual bool CanConvertLogicalToPhysical() = 0;
  virtual bool LogicalToPhysical(HWND window, POINT* point) = 0;
  // GetDpiForMonitor is present.
  virtual bool CanReadMonitorDpi() = 0;
  virtual bool MonitorDpi(HMONITOR monitor, UINT* dpi_x, UINT* dpi_y) = 0;
  // Logical pixels per inch of the screen device context.
  virtual void ScreenDpi(int* dpi_x, int* dpi_y) = 0;
  // "LogPixels" under HKCU "Control Panel\Desktop"; false when missing.
  virtual bool LogPixels(DWORD* value) = 0;
};

}  // namespace deskgrab
