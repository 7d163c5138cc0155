#include "deskgrab/common/WinScreenFacts.h"

#include <string>

namespace deskgrab {

HMODULE LoadSystemLibrary(const char* file_name) {
  char dir[MAX_PATH];
  UINT n = GetSystemDirectoryA(dir, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return nullptr;
  std::string path(dir, n);
  path += '\\';
  path += file_name;
  return LoadLibraryA(path.c_str());
}

WinScreenFacts::WinScreenFacts() {
  if (HMODULE user32 = GetModuleHandleA("user32.dll")) {
    logical_to_physical_ = reinterpret_cast<LogicalToPhysicalFn>(
        reinterpret_cast<void*>(GetProcAddress(user32, "LogicalToPhysicalPointForPerMonitorDPI")));
  }
  shcore_.reset(LoadSystemLibrary("Shcore.dll"));
  if (shcore_) {
    get_dpi_for_monitor_ = reinterpret_cast<GetDpiForMonitorFn>(
        reinterpret_cast<void*>(GetProcAddress(shcore_.get(), "GetDpiForMonitor")));
  }
}

HWND WinScreenFacts::FindTopLevelWindow(const char* title) { return FindWindowA(nullptr, title); }

bool WinScreenFacts::IsMaximised(HWND window) { return IsZoomed(window) != FALSE; }

bool WinScreenFacts::IsMinimised(HWND window) { return IsIconic(window) != FALSE; }

bool WinScreenFacts::WindowRect(HWND window, RECT* rect) { return GetWindowRect(window, rect) != FALSE; }

HMONITOR WinScreenFacts::NearestMonitor(HWND window) { return MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST); }

bool WinScreenFacts::MonitorModeRect(HMONITOR monitor, RECT* rect) {
  MONITORINFOEXA info{};
  info.cbSize = sizeof(info);
  if (!GetMonitorInfoA(monitor, &info)) return false;
  DEVMODEA mode{};
  mode.dmSize = sizeof(mode);
  if (!EnumDisplaySettingsA(info.szDevice, ENUM_CURRENT_SETTINGS, &mode)) return false;
  rect->left = mode.dmPosition.x;
  rect->top = mode.dmPosition.y;
  rect->right = mode.dmPosition.x + static_cast<LONG>(mode.dmPelsWidth);
  rect->bottom = mode.dmPosition.y + static_cast<LONG>(mode.dmPelsHeight);
  return true;
}

bool WinScreenFacts::ProcessDpiAware() { return IsProcessDPIAware() != FALSE; }

void WinScreenFacts::ReadVersion() {
  if (version_read_) return;
  version_read_ = true;
  DWORD major = 0, minor = 0;
  using RtlGetNtVersionNumbersFn = void(WINAPI*)(DWORD*, DWORD*, DWORD*);
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  auto rtl = ntdll ? reinterpret_cast<RtlGetNtVersionNumbersFn>(
                         reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetNtVersionNumbers")))
                   : nullptr;
  if (rtl) {
    DWORD build = 0;
    rtl(&major, &minor, &build);
  } else {
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof(info);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (GetVersionExW(&info)) {
#pragma GCC diagnostic pop
      major = info.dwMajorVersion;
      minor = info.dwMinorVersion;
    }
  }
  per_monitor_dpi_ = major > 6 || (major == 6 && minor >= 3);
}

bool WinScreenFacts::PerMonitorDpiAvailable() {
  ReadVersion();
  return per_monitor_dpi_;
}

bool WinScreenFacts::LogicalToPhysical(HWND window, POINT* point) {
  return logical_to_physical_ && logical_to_physical_(window, point) != FALSE;
}

bool WinScreenFacts::MonitorDpi(HMONITOR monitor, UINT* dpi_x, UINT* dpi_y) {
  const int kEffectiveDpi = 0;  // MDT_EFFECTIVE_DPI
  return get_dpi_for_monitor_ && SUCCEEDED(get_dpi_for_monitor_(monitor, kEffectiveDpi, dpi_x, dpi_y));
}

void WinScreenFacts::ScreenDpi(int* dpi_x, int* dpi_y) {
  zarn::WindowDc dc(nullptr);
  *dpi_x = dc ? GetDeviceCaps(dc.get(), LOGPIXELSX) : 0;
  *dpi_y = dc ? GetDeviceCaps(dc.get(), LOGPIXELSY) : 0;
}

bool WinScreenFacts::LogPixels(DWORD* value) {
  zarn::UniqueRegKey key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, "Control Panel\\Desktop", 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS)
    return false;
  DWORD type = 0, data = 0, size = sizeof(data);
  LONG rc = RegQueryValueExA(key.get(), "LogPixels", nullptr, &type, reinterpret_cast<BYTE*>(&data), &size);
  if (rc != ERROR_SUCCESS || type != REG_DWORD || size != sizeof(data)) return false;
  *value = data;
  return true;
}

}  // namespace deskgrab
