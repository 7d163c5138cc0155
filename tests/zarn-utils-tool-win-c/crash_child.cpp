// Crashes on purpose under the utility library's crash-dump writer.
//   utiltool_crash_child <log file> <dump prefix|->
#include <windows.h>

#include <string>

#include "zarn-utils-tool-win-c/FileLogging.h"
#include "zarn-utils-tool-win-c/Minidump.h"

static zarn::utils::CMinidump g_minidump;

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  zarn::utils::InitFileLogging(argv[1], "", true);
  if (std::string(argv[2]) != "-") zarn::utils::CMinidump::SetDumpPath(argv[2]);
  ZLOG(Info) << "crashing on thread " << GetCurrentThreadId();
  volatile int* nowhere = nullptr;
  *nowhere = 1;
  return 0;
}
