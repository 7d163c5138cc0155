#pragma once
// Facts about the machine written to the log at every recording start, so a
// support engineer reading the log knows the Windows build, the processors and
// their load, the memory, the administrator state and the running processes.
#include <windows.h>

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace zarn::audio {

struct VersionNumbers {
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t build = 0;
  uint32_t revision = 0;
};

struct ProcessInfo {
  std::wstring name;
  uint32_t id = 0;
};

class GetPlatformInfo {
 public:
  GetPlatformInfo() = default;
  virtual ~GetPlatformInfo() = default;

  // Logs the Windows version, processor counts, CPU usage, memory, administrator
  // state and process list, one INFO line each; takes about a second (CPU sample).
  void LogPlatformInfo();
  void LogWindowsVersion();
  void LogCpuInfo();
  void LogMemory();
  void LogAdmin();

  // "Windows版本: 10.0 Build版本 19045 (revision号: 3803; 64-bit)".
  std::string GetWindowsVersion();
  // kernel32's file version; on Windows 10/11 a revision of 0 is replaced by the registry's UBR.
  void GetOsVersion(VersionNumbers* out);
  // Windows 10 and 11 keep the update revision in the registry value "UBR" of
  // that key, while kernel32's file version says 0: a revision of 0 on major
  // version 10 is replaced by it when it can be read.
  static void SubstituteUbr(VersionNumbers* version, HKEY root, const wchar_t* key_path);
  bool GetFileVersion(const wchar_t* module, VersionNumbers* out);
  void CountProcessors(int* cores, int* logical);
  // Samples the system times one second apart; logs and returns the percentage
  // (0 when the first sample fails, -1 when the second does).
  long GetCpuUsage();
  std::string GetMemoryText(int* total_mb, int* available_mb);
  std::string IsRunAsAdmin(int* is_admin);
  // Logs "枚举进程" with a JSON array of {"ProcessId", "ProcessName"}.
  void GetProcessList();
  static void ProcessToJson(nlohmann::json* object, const ProcessInfo& info);
};

}  // namespace zarn::audio
