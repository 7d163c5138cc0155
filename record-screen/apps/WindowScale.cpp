#include "record-screen/apps/WindowScale.h"

#include <cmath>

#include "Util/WinHandle.h"

namespace zarn::recscreen {
namespace {

constexpr double kBaseDpi = 96.0;
constexpr int kMdtEffectiveDpi = 0;

void ReadVersion(DWORD* major, DWORD* minor) {
  using RtlGetNtVersionNumbersFn = void(WINAPI*)(DWORD*, DWORD*, DWORD*);
  auto fn = reinterpret_cast<RtlGetNtVersionNumbersFn>(
      GetProcAddress(GetModuleHandleA("ntdll.dll"), "RtlGetNtVersionNumbers"));
  if (fn) {
    DWORD build = 0;
    fn(major, minor, &build);
    return;
  }
  OSVERSIONINFOA info{};
  info.dwOSVersionInfoSize = sizeof(info);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  GetVersionExA(&info);
#pragma GCC diagnostic pop
  *major = info.dwMajorVersion;
  *minor = info.dwMinorVersion;
}

}  // namespace

bool IsWindows81OrLater() {
  DWORD major = 0, minor = 0;
  ReadVersion(&major, &minor);
  return major > 6 || (major == 6 && minor >= 3);
}

void GetCaptureWindowRect(HWND window, RECT* rect) {
  *rect = RECT{};
  if (IsIconic(window)) return;
  if (!GetWindowRect(window, rect)) return;
  if (!IsZoomed(window)) return;
  HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
  MONITORINFOEXA info{};
  info.cbSize = sizeof(info);
  if (!monitor || !GetMonitorInfoA(monitor, &info)) return;
  DEVMODEA mode{};
  mode.dmSize = sizeof(mode);
  if (!EnumDisplaySettingsA(info.szDevice, ENUM_CURRENT_SETTINGS, &mode)) return;
  RECT screen{mode.dmPosition.x, mode.dmPosition.y, mode.dmPosition.x + static_cast<LONG>(mode.dmPelsWidth),
              mode.dmPosition.y + static_cast<LONG>(mode.dmPelsHeight)};
  RECT clipped{};
  if (IntersectRect(&clipped, rect, &screen)) *rect = clipped;
}

void GetWindowMonitorScale(HWND window, double* scale_x, double* scale_y) {
  *scale_x = *scale_y = 1.0;
  if (IsWindows81OrLater()) {
    using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
    UniqueModule shcore(LoadLibraryA("Shcore.dll"));
    auto fn = shcore ? reinterpret_cast<GetDpiForMonitorFn>(GetProcAddress(shcore.get(), "GetDpiForMonitor")) : nullptr;
    HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
    UINT dx = 0, dy = 0;
    // Unreadable DPI keeps the scale at 1.
    if (fn && monitor && SUCCEEDED(fn(monitor, kMdtEffectiveDpi, &dx, &dy)) && dx > 0 && dy > 0) {
      *scale_x = dx / kBaseDpi;
      *scale_y = dy / kBaseDpi;
    }
    return;
  }
  DWORD value = 96, size = sizeof(value);
  if (RegGetValueA(HKEY_CURRENT_USER, "Control Panel\\Desktop", "LogPixels", RRF_RT_REG_DWORD, nullptr, &value,
                   &size) != ERROR_SUCCESS ||
      value == 0)
    value = 96;
  *scale_x = *scale_y = value / kBaseDpi;
}

void GetWindowSizeUnscaled(HWND window, int* width, int* height) {
  RECT r{};
  GetCaptureWindowRect(window, &r);
  OffsetRect(&r, -r.left, -r.top);
  double sx = 1.0, sy = 1.0;
  GetWindowMonitorScale(window, &sx, &sy);
  *width = static_cast<int>(std::lround(r.right / sx));
  *height = static_cast<int>(std::lround(r.bottom / sy));
}

}  // namespace zarn::recscreen
