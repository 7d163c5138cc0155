/*
 * Gathers machine facts through Win32 calls and writes them to the log, one INFO line each.
 * LogPlatformInfo calls the parts in a fixed order: version, processor counts, CPU usage, memory,
 * administrator state, process list. The version is kernel32's file version, read through
 * functions looked up at run time in the version library. On major version 10 a revision of 0 is
 * taken from the registry. GetCpuUsage blocks for one second, so the whole call takes at least
 * that long.
 */
#include "audio-recorder/AudioCapture/GetPlatformInfo.h"

#include <windows.h>

#include <tlhelp32.h>

#include <cstdio>
#include <memory>
#include <vector>

#include <glog/logging.h>

#include "ServiceUtil/TextConvert.h"
#include "Util/WinHandle.h"

namespace zarn::audio {
namespace {

using GetFileVersionInfoSizeWFn = DWORD(WINAPI*)(LPCWSTR, LPDWORD);
using GetFileVersionInfoWFn = BOOL(WINAPI*)(LPCWSTR, DWORD, DWORD, LPVOID);
using VerQueryValueWFn = BOOL(WINAPI*)(LPCVOID, LPCWSTR, LPVOID*, PUINT);

template <typename Fn>
Fn Lookup(HMODULE module, const char* name) {
  // GetProcAddress returns a generic FARPROC; going through void* converts it to the typed
  // function pointer, and a missing export gives null.
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

double FileTimeValue(const FILETIME& ft) {
  // Joins the two 32-bit halves into one count of 100-nanosecond units, as a double so that
  // differences can be divided.
  return static_cast<double>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

int CountBits(ULONG_PTR mask) {
  int n = 0;
  // Each step clears the lowest set bit, so the loop runs once per set bit: a mask of 0b1011 takes
  // three steps and gives 3.
  for (; mask; mask &= mask - 1) ++n;
  return n;
}

}  // namespace

bool GetPlatformInfo::GetFileVersion(const wchar_t* module, VersionNumbers* out) {
  UniqueModule loaded;
  // An already loaded version library is used without taking ownership; only a library this call
  // loads is held in loaded.
  HMODULE version = GetModuleHandleW(L"version");
  if (!version) {
    loaded.reset(LoadLibraryW(L"version"));
    version = loaded.get();
  }
  if (!version) {
    LOG(WARNING) << "Failed to load windows version library";
    return false;
  }
  auto size_fn = Lookup<GetFileVersionInfoSizeWFn>(version, "GetFileVersionInfoSizeW");
  auto info_fn = Lookup<GetFileVersionInfoWFn>(version, "GetFileVersionInfoW");
  auto query_fn = Lookup<VerQueryValueWFn>(version, "VerQueryValueW");
  if (!size_fn || !info_fn || !query_fn) {
    LOG(WARNING) << "Failed to load windows version functions";
    return false;
  }
  const std::string name = WideToUtf8(module ? module : L"");
  DWORD size = size_fn(module, nullptr);
  if (size == 0) {
    LOG(WARNING) << "Failed to get " << name << " version info size : error " << GetLastError();
    return false;
  }
  std::vector<uint8_t> block(size);
  if (!info_fn(module, 0, size, block.data())) {
    LOG(WARNING) << "Failed to get " << name << " file version info: error " << GetLastError();
    return false;
  }
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixed_size = 0;
  // The root path "\" asks for the VS_FIXEDFILEINFO block; a null pointer or zero size counts as
  // failure.
  if (!query_fn(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixed_size) || !fixed || fixed_size == 0) {
    LOG(WARNING) << "Failed to execute VerQueryValue function: error " << GetLastError();
    return false;
  }
  // Each 32-bit half holds two 16-bit parts: a dwFileVersionMS of 0x000A0000 gives major 10 and
  // minor 0.
  out->major = HIWORD(fixed->dwFileVersionMS);
  out->minor = LOWORD(fixed->dwFileVersionMS);
  out->build = HIWORD(fixed->dwFileVersionLS);
  out->revision = LOWORD(fixed->dwFileVersionLS);
  return true;
}

void GetPlatformInfo::SubstituteUbr(VersionNumbers* v, HKEY root, const wchar_t* key_path) {
  // Null, a major other than 10, or a revision already set leave the numbers as they are.
  if (!v || v->major != 10 || v->revision != 0) return;
  UniqueRegKey key;
  LONG status = RegOpenKeyW(root, key_path, key.put());
  if (status != ERROR_SUCCESS) {
    LOG(WARNING) << "Failed to open key" << WideToUtf8(key_path) << ": status " << status;
    return;
  }
  DWORD ubr = 0;
  DWORD size = sizeof(ubr);
  DWORD type = 0;
  status = RegQueryValueExW(key.get(), L"UBR", nullptr, &type, reinterpret_cast<BYTE*>(&ubr), &size);
  // Only a REG_DWORD value replaces the revision; a missing or differently typed value keeps 0.
  if (status == ERROR_SUCCESS && type == REG_DWORD)
    v->revision = ubr;
  else
    LOG(WARNING) << "Failed to query value ubr: status  " << status;
}

void GetPlatformInfo::GetOsVersion(VersionNumbers* out) {
  if (!out) return;
  VersionNumbers v;
  // A failed read leaves all zeros, which SubstituteUbr leaves alone because the major is not 10.
  if (!GetFileVersion(L"kernel32", &v)) v = VersionNumbers{};
  SubstituteUbr(&v, HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion");
  *out = v;
}

std::string GetPlatformInfo::GetWindowsVersion() {
  VersionNumbers v;
  GetOsVersion(&v);
  BOOL wow64 = FALSE;
  // The bit label follows IsWow64Process: "64" only when this process runs under WOW64; a failed
  // call leaves wow64 FALSE.
  IsWow64Process(GetCurrentProcess(), &wow64);
  char text[256];
  std::snprintf(text, sizeof(text), "Windows版本: %d.%d Build版本 %d (revision号: %d; %s-bit)",
                static_cast<int>(v.major), static_cast<int>(v.minor), static_cast<int>(v.build),
                static_cast<int>(v.revision), wow64 ? "64" : "32");
  return text;
}

void GetPlatformInfo::CountProcessors(int* cores, int* logical) {
  DWORD bytes = 0;
  // The first call has no buffer and must fail with ERROR_INSUFFICIENT_BUFFER to report the size;
  // any other outcome returns with the counts untouched.
  if (GetLogicalProcessorInformation(nullptr, &bytes) || GetLastError() != ERROR_INSUFFICIENT_BUFFER) return;
  // One record of spare room; count then comes from the bytes the second call actually wrote.
  std::vector<SYSTEM_LOGICAL_PROCESSOR_INFORMATION> records(bytes / sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION) + 1);
  if (!GetLogicalProcessorInformation(records.data(), &bytes)) return;
  const size_t count = bytes / sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION);
  for (size_t i = 0; i < count; ++i) {
    if (records[i].Relationship != RelationProcessorCore) continue;
    // Counts are added to the caller's values, so callers start them at 0; each core record adds
    // one core plus the set bits of its mask as logical processors.
    if (cores) *cores += 1;
    if (logical) *logical += CountBits(records[i].ProcessorMask);
  }
}

long GetPlatformInfo::GetCpuUsage() {
  long usage = 0;
  FILETIME idle1, kernel1, user1, idle2, kernel2, user2;
  if (GetSystemTimes(&idle1, &kernel1, &user1)) {
    Sleep(1000);
    if (!GetSystemTimes(&idle2, &kernel2, &user2)) {
      usage = -1;
    } else {
      // Kernel time includes idle time, so kernel plus user is the whole interval: idle 600 and
      // busy 1000 give 100 - 60 = 40 percent; a zero interval gives 0.
      const double idle = FileTimeValue(idle2) - FileTimeValue(idle1);
      const double busy =
          (FileTimeValue(kernel2) - FileTimeValue(kernel1)) + (FileTimeValue(user2) - FileTimeValue(user1));
      usage = busy > 0 ? static_cast<long>(100 - idle / busy * 100) : 0;
    }
  }
  char text[64];
  std::snprintf(text, sizeof(text), "当前cpu使用率: %ld%%", usage);
  LOG(INFO) << text;
  return usage;
}

std::string GetPlatformInfo::GetMemoryText(int* total_mb, int* available_mb) {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof(status);
  unsigned long total = 0, available = 0;
  if (GlobalMemoryStatusEx(&status)) {
    // Shifting by 20 turns bytes into mebibytes: 17179869184 bytes gives 16384; if the query
    // fails, both stay 0.
    total = static_cast<unsigned long>(status.ullTotalPhys >> 20);
    available = static_cast<unsigned long>(status.ullAvailPhys >> 20);
  }
  if (total_mb) *total_mb = static_cast<int>(total);
  if (available_mb) *available_mb = static_cast<int>(available);
  char text[128];
  std::snprintf(text, sizeof(text), "总物理内存: %luMB, 剩余内存：%luMB ", total, available);
  return text;
}

std::string GetPlatformInfo::IsRunAsAdmin(int* is_admin) {
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID admins = nullptr;
  BOOL member = FALSE;
  // Builds the SID of the built-in Administrators group from its two sub-authorities.
  if (AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                               &admins)) {
    // A null token makes CheckTokenMembership check the caller's own token; a failed check counts
    // as not a member, as does a failed SID allocation.
    if (!CheckTokenMembership(nullptr, admins, &member)) member = FALSE;
    FreeSid(admins);
  }
  if (is_admin) *is_admin = member ? 1 : 0;
  return std::string("是否以管理员权限运行: ") + (member ? "是" : "否");
}

void GetPlatformInfo::ProcessToJson(nlohmann::json* object, const ProcessInfo& info) {
  (*object)["ProcessId"] = info.id;
  (*object)["ProcessName"] = WideToUtf8(info.name);
}

void GetPlatformInfo::GetProcessList() {
  // TH32CS_SNAPALL takes processes along with the other snapshot kinds; only the process entries
  // are read.
  UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPALL, 0));
  if (!snapshot) {
    LOG(WARNING) << "Failed CreateToolhelp32Snapshot: error " << GetLastError();
    return;
  }
  std::vector<ProcessInfo> processes;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  if (!Process32FirstW(snapshot.get(), &entry)) {
    LOG(WARNING) << "Failed Process32First: error " << GetLastError();
  } else {
    do {
      // Snapshot order is kept; a failed first call logs an empty array.
      processes.push_back(ProcessInfo{entry.szExeFile, entry.th32ProcessID});
    } while (Process32NextW(snapshot.get(), &entry));
  }
  nlohmann::json list = nlohmann::json::array();
  for (const ProcessInfo& p : processes) {
    nlohmann::json item = nlohmann::json::object();
    ProcessToJson(&item, p);
    list.push_back(std::move(item));
  }
  // Names that are not valid UTF-8 can't occur (they come from wide text), but never throw out of here.
  LOG(INFO) << "枚举进程" << list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void GetPlatformInfo::LogWindowsVersion() { LOG(INFO) << GetWindowsVersion(); }

void GetPlatformInfo::LogCpuInfo() {
  int cores = 0, logical = 0;
  CountProcessors(&cores, &logical);
  LOG(INFO) << "内核数: " << cores << " , 逻辑处理器数: " << logical;
}

void GetPlatformInfo::LogMemory() { LOG(INFO) << GetMemoryText(nullptr, nullptr); }

void GetPlatformInfo::LogAdmin() { LOG(INFO) << IsRunAsAdmin(nullptr); }

void GetPlatformInfo::LogPlatformInfo() {
  // GetCpuUsage logs its own line and blocks about a second, so the lines after it appear later.
  LogWindowsVersion();
  LogCpuInfo();
  GetCpuUsage();
  LogMemory();
  LogAdmin();
  GetProcessList();
}

}  // namespace zarn::audio
