/*
 * Finds the program's folder and derives log and video folders from it, creating each folder when
 * missing. It also offers millisecond and second clocks. InitTickTimer must run before the clocks
 * use the performance counter; until then, or when it fails, they read GetTickCount. Folder paths
 * end with a backslash and climb two levels when the path contains "ext\".
 */
#include "ServiceUtil/ClockAndFolders.h"

#include <windows.h>

#include <atomic>
#include <cstdio>

#include "ServiceUtil/TextConvert.h"

namespace zarn {
namespace {

// Written once by InitTickTimer, read by any thread.
std::atomic<bool> g_high_resolution{false};
// Seconds per counter tick; read only while g_high_resolution is true.
std::atomic<double> g_counter_period{0.0};

// Programs installed as extensions live two levels below the shared folders.
std::string ExtensionAwareDir(const std::string& exe_dir, const char* leaf) {
  // "ext\" anywhere in the path triggers the climb, not only at its end.
  return exe_dir + (exe_dir.find("ext\\") != std::string::npos ? "..\\..\\" : "") + leaf;
}

}  // namespace

std::wstring GetExeDirW() {
  wchar_t path[MAX_PATH + 1] = {};
  // On failure n is 0, the path is empty, no slash is found and the result is empty.
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring p(path, n);
  size_t slash = p.find_last_of(L'\\');
  return slash == std::wstring::npos ? std::wstring() : p.substr(0, slash + 1);
}

std::string GetExeDirFromWide() {
  std::wstring w = GetExeDirW();
  // The thread's ANSI code page can lose characters that GetExeDirW and GetExeDirUtf8 keep.
  return WideToMultiByte(CP_THREAD_ACP, w.data(), w.size());
}

std::string GetExeDirUtf8() { return WideToUtf8(GetExeDirW()); }

std::string GetDateString() {
  SYSTEMTIME st;
  GetLocalTime(&st);
  char buf[128];
  std::snprintf(buf, sizeof(buf), "%d%02d%02d", st.wYear, st.wMonth, st.wDay);
  return buf;
}

bool InitTickTimer() {
  LARGE_INTEGER f;
  if (QueryPerformanceFrequency(&f) && f.QuadPart > 0) {
    g_counter_period = 1.0 / static_cast<double>(f.QuadPart);
    g_high_resolution = true;
    return true;
  }
  g_high_resolution = false;
  return false;
}

uint32_t GetTickMs() {
  if (!g_high_resolution) return GetTickCount();
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  // Ticks times period gives seconds, and dividing by 0.001 gives milliseconds: 30,000,000 ticks
  // at 10 MHz give 3 s, which is 3000 ms. The uint32_t cast wraps at 2^32 ms, as GetTickCount
  // does.
  return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<double>(c.QuadPart) * g_counter_period / 0.001));
}

double GetTickSeconds() {
  if (!g_high_resolution) return static_cast<double>(GetTickCount()) * 0.001;
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  return static_cast<double>(c.QuadPart) * g_counter_period;
}

std::string GetPluginLogDir() {
  std::string dir = ExtensionAwareDir(GetExeDirUtf8(), "pluginlog\\");
  // The UTF-8 path is widened so that non-ANSI names survive; if creation fails, the failure is
  // ignored and the path is returned either way.
  CreateDirectoryW(Utf8ToWide(dir).c_str(), nullptr);
  return dir;
}

std::string GetMp4DirW() {
  // Built in wide text so a folder name outside the ANSI code page survives.
  std::wstring exe = GetExeDirW();
  std::wstring dir = exe + (exe.find(L"ext\\") != std::wstring::npos ? L"..\\..\\" : L"") + L"zarnmp4\\";
  CreateDirectoryW(dir.c_str(), nullptr);
  return WideToUtf8(dir);
}

std::string MakeServiceDir(const std::string& base, const std::string& own_name, const char* sub, bool own_name_last) {
  std::string dir = base;
  // e.g. base "C:\t\", own "svc", sub "log\": own_name_last gives C:\t\log\svc\, otherwise
  // C:\t\svc\log\.
  if (!sub) return dir;
  std::string own = own_name + "\\";
  dir += own_name_last ? std::string(sub) : own;
  // The ANSI API reads base and the names in the ANSI code page; a failure is ignored.
  CreateDirectoryA(dir.c_str(), nullptr);
  dir += own_name_last ? own : std::string(sub);
  CreateDirectoryA(dir.c_str(), nullptr);
  return dir;
}

}  // namespace zarn
