#include "Util/WindowsVersion.h"

#include <windows.h>

namespace zarn {

bool IsWindowsXP() {
  OSVERSIONINFOA info = {};
  info.dwOSVersionInfoSize = sizeof(info);
  if (!GetVersionExA(&info)) return false;
  return info.dwPlatformId == VER_PLATFORM_WIN32_NT && info.dwMajorVersion == 5 && info.dwMinorVersion == 1;
}

}  // namespace zarn
