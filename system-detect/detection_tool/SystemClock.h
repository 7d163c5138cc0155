#pragma once
// Setting the local clock for "setTime": directly when the process may, else
// through an elevated "cmd /c date ...&&time ..." that must end within 500 ms.
//
// Threads: the command engine's worker.
#include <cstdint>
#include <string>

namespace zarn::detect {

class SystemClock {
 public:
  // ms since 1970; false when neither way set the clock.
  static bool SetClockFromMillis(int64_t ms);
  static bool SetClockByShell(int64_t ms);
  static bool EnablePrivilege(const char* name);
  // "/c date 2020-01-01&&time 08:00:00.12" for the local time of ms.
  static std::string ShellParameters(int64_t ms);
};

}  // namespace zarn::detect
