/*
 * Lists every process in a toolhelp snapshot with its name, id, full path and working set as a
 * percent of physical memory. The total memory is read once, when the lister is made.
 */
#include "system-detect/detection_tool/DetectProcesses.h"

#include <windows.h>

#include <psapi.h>
#include <tlhelp32.h>

#include "Util/WinHandle.h"
#include "zarn-utils-tool-win-c/FileLogging.h"
#include "zarn-utils-tool-win-c/TextTools.h"

namespace zarn::detect {

DetectProcesses::DetectProcesses() {
  MEMORYSTATUSEX status = {sizeof(status)};
  // On failure the total stays 0, and every memory share then reads 0.
  if (GlobalMemoryStatusEx(&status)) total_physical_ = static_cast<double>(status.ullTotalPhys);
}

int32_t DetectProcesses::MemoryPercent(double working_set, double total_physical) {
  if (total_physical <= 0) return 0;
  // Example: a 512 MiB working set out of 8 GiB total gives 6.25, truncated to 6.
  return static_cast<int32_t>(working_set * 100.0 / total_physical);
}

std::vector<ProcessRecord> DetectProcesses::ListProcesses() const {
  std::vector<ProcessRecord> list;
  // A failed snapshot or first entry logs the error and returns an empty list.
  UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPALL, 0));
  if (!snapshot) {
    ZLOG(Warn) << "Failed CreateToolhelp32Snapshot: error " << GetLastError();
    return list;
  }
  PROCESSENTRY32 entry = {};
  entry.dwSize = sizeof(entry);
  if (!Process32First(snapshot.get(), &entry)) {
    ZLOG(Warn) << "Failed Process32First: error " << GetLastError();
    return list;
  }
  do {
    ProcessRecord record;
    record.name = utils::AnsiToUtf8(entry.szExeFile);
    record.pid = entry.th32ProcessID;
    // A process that cannot be opened is still listed, with only its name and id filled.
    UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_VM_READ, FALSE, entry.th32ProcessID));
    if (process) {
      char path[MAX_PATH] = {};
      if (GetModuleFileNameExA(process.get(), nullptr, path, MAX_PATH) > 0) {
        record.path = utils::AnsiToUtf8(path);
      } else {
        // When the module path cannot be read, the image-name query fills the path instead.
        DWORD size = MAX_PATH;
        if (QueryFullProcessImageNameA(process.get(), 0, path, &size)) record.path = utils::AnsiToUtf8(path);
      }
      PROCESS_MEMORY_COUNTERS counters = {};
      if (GetProcessMemoryInfo(process.get(), &counters, sizeof(counters)))
        record.memory = MemoryPercent(static_cast<double>(counters.WorkingSetSize), total_physical_);
    }
    list.push_back(record);
  } while (Process32Next(snapshot.get(), &entry));
  return list;
}

}  // namespace zarn::detect
