/*
 * Writes a minidump when an unhandled exception reaches the process filter. SetDumpPath stores the
 * name parts under a lock. The filter reads them without waiting long, names the file from them
 * and the time, writes the dump, logs through TryPush and flushes the writer before the process
 * ends. The destructor restores the previous filter.
 */
#include "Util/Minidump.h"

#include <dbghelp.h>

#include <mutex>

#include "Util/LogLine.h"
#include "Util/LogWriter.h"
#include "Util/WinHandle.h"

namespace zarn {
namespace {

std::mutex g_name_lock;
std::string g_prefix;
std::string g_suffix;

// The filter may run while another thread is inside SetDumpPath; it must not block for long.
bool ReadNameParts(std::string* prefix, std::string* suffix) {
  // 100 tries with a 2 ms sleep between them bound the wait.
  for (int i = 0; i < 100; ++i) {
    if (g_name_lock.try_lock()) {
      *prefix = g_prefix;
      *suffix = g_suffix;
      g_name_lock.unlock();
      return true;
    }
    Sleep(2);
  }
  return false;
}

// The filter's own log lines: the crash may have happened inside the log
// queue's lock, so they never wait for it.
void CrashLog(LogLevel level, int line, const std::string& text) {
  CLogWriter& writer = CLogWriter::GetInstance();
  if (!writer.Passes(static_cast<int>(level))) return;
  // The header and line end are added here because CLogLine would push through the blocking queue
  // lock; the line is dropped if the lock stays taken for 200 ms.
  writer.TryPush(CLogLine::WriteHeader(static_cast<int>(level), line, __FILE__) + text + "\n", 200);
}

}  // namespace

uint64_t NowUnixMs() {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  uint64_t ticks = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  // FILETIME counts 100 ns ticks since 1601; subtracting the 1601-to-1970 offset and dividing by
  // 10000 gives milliseconds since 1970.
  return (ticks - 116444736000000000ULL) / 10000;
}

CMinidump::CMinidump() : previous_(SetUnhandledExceptionFilter(&CMinidump::ExceptionFilter)) {}

CMinidump::~CMinidump() {
  if (previous_) SetUnhandledExceptionFilter(previous_);
}

void CMinidump::SetDumpPath(const std::string& prefix_path, const std::string& suffix) {
  std::lock_guard<std::mutex> lock(g_name_lock);
  g_prefix = prefix_path;
  g_suffix = suffix;
}

std::string CMinidump::DumpFileName(const std::string& prefix_path, uint64_t ms, const std::string& suffix) {
  // For example prefix "dump_", 1234 ms and suffix "_a" give "dump_1234_a.dmp".
  return prefix_path + std::to_string(ms) + suffix + ".dmp";
}

LONG WINAPI CMinidump::ExceptionFilter(EXCEPTION_POINTERS* info) {
  UniqueHandle process(OpenProcess(PROCESS_ALL_ACCESS, FALSE, GetCurrentProcessId()));
  HANDLE process_handle = process ? process.get() : GetCurrentProcess();

  std::string prefix, suffix;
  // When the lock stays taken, or no path was set, both parts are empty and the dump is named
  // after the program's module path.
  ReadNameParts(&prefix, &suffix);
  if (prefix.empty()) {
    // A suffix without a prefix writes no dump at all.
    if (!suffix.empty()) return EXCEPTION_EXECUTE_HANDLER;
    char module[MAX_PATH + 1] = {};
    GetModuleFileNameA(nullptr, module, MAX_PATH);
    prefix = module;
    if (prefix.empty()) return EXCEPTION_EXECUTE_HANDLER;
  }

  uint64_t ms = NowUnixMs();
  std::string name = DumpFileName(prefix, ms, suffix);
  UniqueHandle file(CreateFileA(name.c_str(), GENERIC_ALL, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    DWORD error = GetLastError();
    CrashLog(LogLevel::Warn, __LINE__, "dumpwarning    create file failed! error: " + std::to_string(error));
  } else {
    CrashLog(LogLevel::Info, __LINE__, "pipinfo    {\"dumpfiletime\":\"" + std::to_string(ms) + "\"}");
    MINIDUMP_EXCEPTION_INFORMATION dump_exception = {};
    dump_exception.ThreadId = GetCurrentThreadId();
    dump_exception.ExceptionPointers = info;
    dump_exception.ClientPointers = TRUE;
    if (MiniDumpWriteDump(process_handle, GetCurrentProcessId(), file.get(), MiniDumpNormal, &dump_exception, nullptr,
                          nullptr)) {
      CrashLog(LogLevel::Info, __LINE__, "dumpinfo    write dump success |file name: " + name);
    }
  }
  // The process ends as soon as we return: give the writer thread a moment to write these lines.
  CLogWriter::GetInstance().Flush(1000);
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace zarn
