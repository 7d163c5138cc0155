// Crashes on purpose so the crash-dump writer can be checked from outside.
//   util_crash_child <log file> <prefix|-> <suffix|-> [in-log-queue]
// "-" leaves the name part unset; both "-": SetDumpPath is never called.
// "in-log-queue": the crash happens while the log writer's queue is locked.
#include <windows.h>

#include <string>

#include "Util/LogWriter.h"
#include "Util/Minidump.h"

static zarn::CMinidump g_minidump;

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  zarn::LogInit(argv[1], 6, zarn::kLogSinkFile);
  std::string prefix = argv[2], suffix = argv[3];
  if (prefix != "-" || suffix != "-")
    zarn::CMinidump::SetDumpPath(prefix == "-" ? "" : prefix, suffix == "-" ? "" : suffix);
  auto crash = [] {
    volatile int* nowhere = nullptr;
    *nowhere = 1;
  };
  if (argc > 4 && std::string(argv[4]) == "in-log-queue")
    zarn::CLogWriter::GetInstance().RunWithQueueLocked(crash);
  else
    crash();
  return 0;
}
