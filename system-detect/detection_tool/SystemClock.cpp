#include "system-detect/detection_tool/SystemClock.h"

#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <ctime>

#include "Util/WinHandle.h"
#include "zarn-utils-tool-win-c/FileLogging.h"

namespace zarn::detect {
namespace {

constexpr DWORD kShellBudgetMs = 500;
// How far the clock may read from the asked time once a shell says it set it.
constexpr int64_t kClockToleranceMs = 5000;

int64_t NowMillis() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  const int64_t ticks = (static_cast<int64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  return (ticks - 116444736000000000LL) / 10000;  // 100 ns since 1601 -> ms since 1970
}

bool LocalTime(int64_t ms, std::tm& out) {
  __time64_t seconds = static_cast<__time64_t>(ms / 1000);
  return _localtime64_s(&out, &seconds) == 0;
}

}  // namespace

bool SystemClock::EnablePrivilege(const char* name) {
  UniqueHandle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token.put())) return false;
  TOKEN_PRIVILEGES privileges = {};
  privileges.PrivilegeCount = 1;
  if (!LookupPrivilegeValueA(nullptr, name, &privileges.Privileges[0].Luid)) return false;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  return AdjustTokenPrivileges(token.get(), FALSE, &privileges, 0, nullptr, nullptr) != FALSE;
}

std::string SystemClock::ShellParameters(int64_t ms) {
  std::tm t = {};
  if (!LocalTime(ms, t)) return std::string();
  char date[16], time[16];
  std::strftime(date, sizeof(date), "%Y-%m-%d", &t);
  std::strftime(time, sizeof(time), "%H:%M:%S", &t);
  char parameters[60];
  std::snprintf(parameters, sizeof(parameters), "/c date %s&&time %s.%d", date, time,
                static_cast<int>((ms - ms / 1000 * 1000) / 10));
  return parameters;
}

bool SystemClock::SetClockFromMillis(int64_t ms) {
  std::tm t = {};
  if (!LocalTime(ms, t)) return false;
  SYSTEMTIME local = {};
  local.wYear = static_cast<WORD>(t.tm_year + 1900);
  local.wMonth = static_cast<WORD>(t.tm_mon + 1);
  local.wDayOfWeek = static_cast<WORD>(t.tm_wday);
  local.wDay = static_cast<WORD>(t.tm_mday);
  local.wHour = static_cast<WORD>(t.tm_hour);
  local.wMinute = static_cast<WORD>(t.tm_min);
  local.wSecond = static_cast<WORD>(t.tm_sec);
  local.wMilliseconds = static_cast<WORD>(ms - ms / 1000 * 1000);
  EnablePrivilege("SeSystemtimePrivilege");
  if (SetLocalTime(&local)) return true;
  ZLOG(Info) << "SetLocalTime failed, error " << GetLastError();
  return SetClockByShell(ms);
}

bool SystemClock::SetClockByShell(int64_t ms) {
  const std::string parameters = ShellParameters(ms);
  if (parameters.empty()) return false;
  SHELLEXECUTEINFOA info = {};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpVerb = "runas";
  info.lpFile = "cmd";
  info.lpParameters = parameters.c_str();
  info.nShow = SW_HIDE;
  if (!ShellExecuteExA(&info) || !info.hProcess) {
    ZLOG(Info) << "set time by shell not started, error " << GetLastError();
    return false;
  }
  UniqueHandle process(info.hProcess);
  if (WaitForSingleObject(process.get(), kShellBudgetMs) != WAIT_OBJECT_0) return false;
  // A shell that ran but could not set the clock is no success, and a shell
  // may end with 0 without having set it: the clock itself must now agree.
  DWORD code = 1;
  if (!GetExitCodeProcess(process.get(), &code) || code != 0) return false;
  const int64_t off = NowMillis() - ms;
  if (off > kClockToleranceMs || off < -kClockToleranceMs) {
    ZLOG(Info) << "set time by shell ended but the clock is " << off << " ms off";
    return false;
  }
  return true;
}

}  // namespace zarn::detect
