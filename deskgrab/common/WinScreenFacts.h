#pragma once
// IScreenFacts answered by Windows. The optional DPI functions are looked up
// once at construction (each may be missing on older systems) and the
// operating-system version is read once, on first need.
#include <windows.h>

#include "Util/WinHandle.h"
#include "deskgrab/common/IScreenFacts.h"

namespace deskgrab {

class WinScreenFacts : public IScreenFacts {
 public:
  WinScreenFacts();

  HWND FindTopLevelWindow(const char* title) override;
  bool IsMaximised(HWND window) override;
  bool IsMinimised(HWND window) override;
  bool WindowRect(HWND window, RECT* rect) override;
  HMONITOR NearestMonitor(HWND window) override;
  bool MonitorModeRect(HMONITOR monitor, RECT* rect) override;
  bool ProcessDpiAware() override;
  bool PerMonitorDpiAvailable() override;
  bool CanConvertLogicalToPhysical() override { return logical_to_physical_ != nullptr; }
  bool LogicalToPhysical(HWND window, POINT* point) override;
  bool CanReadMonitorDpi() override { return get_dpi_for_monitor_ != nullptr; }
  bool MonitorDpi(HMONITOR monitor, UINT* dpi_x, UINT* dpi_y) override;
  void ScreenDpi(int* dpi_x, int* dpi_y) override;
  bool LogPixels(DWORD* value) override;

 private:
  using LogicalToPhysicalFn = BOOL(WINAPI*)(HWND, LPPOINT);
  using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);

  void ReadVersion();

  zarn::UniqueModule shcore_;
  LogicalToPhysicalFn logical_to_physical_ = nullptr;
  GetDpiForMonitorFn get_dpi_for_monitor_ = nullptr;
  bool version_read_ = false;
  bool per_monitor_dpi_ = false;
};

// Loads a DLL of the system folder by file name, so that a same-named DLL in
// the program's or the current folder is never picked up.
HMODULE LoadSystemLibrary(const char* file_name);

}  // namespace deskgrab
