/*
 * Installs ExceptionFilter as the process's unhandled-exception filter for this object's lifetime
 * and puts back the earlier filter, if there was one, on destruction. SetDumpPath stores the dump
 * prefix in g_prefix under g_prefix_lock. The filter reads that prefix, filling in the program
 * path when it is empty, and writes a normal minidump of the crashing thread to
 * <prefix>_<tid>.dmp. It then returns EXCEPTION_EXECUTE_HANDLER.
 */
#include "zarn-utils-tool-win-c/Minidump.h"

#include <dbghelp.h>

#include <mutex>

#include "Util/WinHandle.h"
#include "zarn-utils-tool-win-c/FileLogging.h"

namespace zarn::utils {
namespace {

std::mutex g_prefix_lock;
std::string g_prefix;

// Falls back to the error code in decimal when the system has no text for it, and strips the CR/LF
// that system text ends with.
std::string SystemMessage(DWORD error) {
  char* text = nullptr;
  DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, error, 0x400, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = n && text ? std::string(text, n) : std::to_string(error);
  LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  return message;
}

}  // namespace

CMinidump::CMinidump() : previous_(SetUnhandledExceptionFilter(&CMinidump::ExceptionFilter)) {}

CMinidump::~CMinidump() {
  if (previous_) SetUnhandledExceptionFilter(previous_);
}

void CMinidump::SetDumpPath(const std::string& prefix) {
  std::lock_guard<std::mutex> lock(g_prefix_lock);
  g_prefix = prefix;
}

std::string CMinidump::DumpFileName(const std::string& prefix, DWORD thread_id) {
  return prefix + "_" + std::to_string(static_cast<unsigned long>(thread_id)) + ".dmp";
}

LONG WINAPI CMinidump::ExceptionFilter(EXCEPTION_POINTERS* info) {
  DWORD pid = GetCurrentProcessId();
  UniqueHandle process(OpenProcess(PROCESS_ALL_ACCESS, FALSE, pid));
  // Every path returns EXCEPTION_EXECUTE_HANDLER, so the process ends whether or not a dump was
  // written.
  if (!process) return EXCEPTION_EXECUTE_HANDLER;

  std::string prefix;
  // The crash may have hit a thread inside SetDumpPath: never wait long for the lock.
  for (int i = 0; i < 100; ++i) {
    if (g_prefix_lock.try_lock()) {
      if (g_prefix.empty()) {
        char module[MAX_PATH + 1] = {};
        GetModuleFileNameA(nullptr, module, MAX_PATH);
        g_prefix = module;
      }
      prefix = g_prefix;
      g_prefix_lock.unlock();
      break;
    }
    Sleep(2);
  }
  if (prefix.empty()) return EXCEPTION_EXECUTE_HANDLER;

  std::string name = DumpFileName(prefix, GetCurrentThreadId());
  UniqueHandle file(CreateFileA(name.c_str(), 0x1F01FF, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  if (!file) {
    DWORD error = GetLastError();
    ZLOG(Warn) << "create file failed! error: " << SystemMessage(error);
    return EXCEPTION_EXECUTE_HANDLER;
  }
  MINIDUMP_EXCEPTION_INFORMATION dump_exception = {};
  dump_exception.ThreadId = GetCurrentThreadId();
  dump_exception.ExceptionPointers = info;
  dump_exception.ClientPointers = TRUE;
  if (MiniDumpWriteDump(process.get(), pid, file.get(), MiniDumpNormal, &dump_exception, nullptr, nullptr))
    ZLOG(Info) << "write dump success dump file name: " << name;
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace zarn::utils
