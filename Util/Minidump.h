#pragma once
// zarn::CMinidump; the utility library has its own, zarn::utils::CMinidump (zarn-utils-tool-win-c/Minidump.h).
//
// Crash-dump writer of the video call program and the screen recorder.
//
// The program installs it before its entry point runs, as a static object:
//   static zarn::CMinidump g_minidump;   // in the program's main file
// and names the dumps once the user and lesson are known (SetDumpPath). On an
// unhandled exception the filter writes "<prefix><ms since 1970><suffix>.dmp",
// logs it, waits briefly for the log writer to write those lines, and lets the
// process end.
#include <windows.h>

#include <cstdint>
#include <string>

namespace zarn {

class CMinidump {
 public:
  CMinidump();
  ~CMinidump();
  CMinidump(const CMinidump&) = delete;
  CMinidump& operator=(const CMinidump&) = delete;

  // Replaces both name parts; any thread.
  static void SetDumpPath(const std::string& prefix_path, const std::string& suffix);
  static LONG WINAPI ExceptionFilter(EXCEPTION_POINTERS* info);

  static std::string DumpFileName(const std::string& prefix_path, uint64_t ms, const std::string& suffix);

 private:
  LPTOP_LEVEL_EXCEPTION_FILTER previous_ = nullptr;
};

// Milliseconds since 1970-01-01 UTC from the system clock.
uint64_t NowUnixMs();

}  // namespace zarn
