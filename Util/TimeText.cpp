#include "Util/TimeText.h"

#include <windows.h>

#include <cstdio>

namespace zarn {

std::string GetLocalTimeString() {
  SYSTEMTIME st;
  GetLocalTime(&st);
  char buf[64];
  snprintf(buf, sizeof buf, "%d-%02d-%02d %02d:%02d:%02d.%03d", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute,
           st.wSecond, st.wMilliseconds);
  return buf;
}

std::string GetVersionString() {
  constexpr int kMajor = 1, kMinor = 3, kBuild = 139;
  return std::to_string(kMajor) + "." + std::to_string(kMinor) + "." + std::to_string(kBuild);
}

}  // namespace zarn
