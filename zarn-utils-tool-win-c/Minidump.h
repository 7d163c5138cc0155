#pragma once
// zarn::utils::CMinidump; the runtime has its own, zarn::CMinidump (Util/Minidump.h).
//
// Crash-dump writer of the detection, audio and pen programs.
//
// Installed before the entry point runs, as a static object in the program's
// main file:  static zarn::utils::CMinidump g_minidump;
// Dumps are named "<prefix>_<crashing thread id>.dmp"; until SetDumpPath the
// prefix is the program file's full path.
#include <windows.h>

#include <string>

namespace zarn::utils {

class CMinidump {
 public:
  CMinidump();
  ~CMinidump();
  CMinidump(const CMinidump&) = delete;
  CMinidump& operator=(const CMinidump&) = delete;

  // Any thread; usually the logs folder followed by the log's base name.
  static void SetDumpPath(const std::string& prefix);
  static LONG WINAPI ExceptionFilter(EXCEPTION_POINTERS* info);

  static std::string DumpFileName(const std::string& prefix, DWORD thread_id);

 private:
  LPTOP_LEVEL_EXCEPTION_FILTER previous_ = nullptr;
};

}  // namespace zarn::utils
