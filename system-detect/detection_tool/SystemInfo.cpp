#include "system-detect/detection_tool/SystemInfo.h"

#include <map>

#include "Util/WinHandle.h"
#include "zarn-utils-tool-win-c/TextTools.h"

namespace zarn::detect {
namespace {

constexpr WORD kSuiteHomeServer = 0x8000;
constexpr WORD kSuitePersonal = 0x200;

BOOL CALLBACK CollectMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM list) {
  reinterpret_cast<std::map<HMONITOR, int>*>(list)->emplace(monitor, 0);
  return TRUE;
}

}  // namespace

void SystemInfo::Init() {
  if (looked_up_) return;
  looked_up_ = true;
  get_product_info_ =
      reinterpret_cast<GetProductInfoFn>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetProductInfo"));
}

std::string SystemInfo::CpuName() const {
  UniqueRegKey key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", 0, KEY_READ, key.put()) !=
      ERROR_SUCCESS)
    return std::string();
  char value[256] = {};
  DWORD length = sizeof(value) - 1;
  if (RegQueryValueExA(key.get(), "ProcessorNameString", nullptr, nullptr, reinterpret_cast<BYTE*>(value), &length) !=
      ERROR_SUCCESS)
    return std::string();
  return utils::AnsiToUtf8(value);
}

std::string SystemInfo::OsName(DWORD major, DWORD minor, bool workstation, WORD architecture, int server_r2,
                               WORD suite_mask) {
  if (major == 6 && minor == 0) return workstation ? "Windows Vista" : "Windows Server 2008";
  if (major == 6 && minor == 1) return workstation ? "Windows 7" : "Windows Server 2008 R2";
  if (major == 6 && minor == 2) return workstation ? "Windows 8" : "Windows Server 2012";
  if (major == 6 && minor == 3) return workstation ? "Windows 8.1" : "Windows Server 2012 R2";
  if (major == 10) return workstation ? "Windows 10" : "Windows Server 2016";
  if (major == 5 && minor == 1) return "Windows XP";
  if (major == 5 && minor == 2) {
    if (workstation && architecture == PROCESSOR_ARCHITECTURE_AMD64) return "Windows XP Professional x64 Edition";
    if (server_r2 == 0) return "Windows Server 2003";
    if (suite_mask & kSuiteHomeServer) return "Windows Home Serve";
    return std::string();
  }
  return std::string();
}

std::string SystemInfo::EditionName(DWORD product_type) {
  switch (product_type) {
    case 1: return "Ultimate";
    case 2: return "Home Basic";
    case 4: return "Enterprise";
    case 48: return "Professional";
    case 121: return "Education";
    default: return std::string();
  }
}

std::string SystemInfo::OsText() const {
  OSVERSIONINFOEXA version = {};
  version.dwOSVersionInfoSize = sizeof(version);
  GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&version));
  using RtlGetNtVersionNumbersFn = void(WINAPI*)(DWORD*, DWORD*, DWORD*);
  if (auto rtl = reinterpret_cast<RtlGetNtVersionNumbersFn>(
          GetProcAddress(GetModuleHandleA("ntdll.dll"), "RtlGetNtVersionNumbers"))) {
    DWORD build = 0;
    rtl(&version.dwMajorVersion, &version.dwMinorVersion, &build);
  }
  SYSTEM_INFO system = {};
  GetNativeSystemInfo(&system);
  const WORD arch = system.wProcessorArchitecture;
  const bool workstation = version.wProductType == VER_NT_WORKSTATION;
  std::string name = OsName(version.dwMajorVersion, version.dwMinorVersion, workstation, arch,
                            GetSystemMetrics(SM_SERVERR2), version.wSuiteMask);
  std::string edition;
  if (version.dwMajorVersion > 5) {
    DWORD type = 0;
    if (get_product_info_ && get_product_info_(version.dwMajorVersion, version.dwMinorVersion, 0, 0, &type))
      edition = EditionName(type);
  } else if (version.dwMajorVersion == 5 && version.dwMinorVersion == 1) {
    edition = (version.wSuiteMask & kSuitePersonal) ? "Home Edition" : "Professional";
  }
  const bool wide = arch == PROCESSOR_ARCHITECTURE_AMD64 || arch == PROCESSOR_ARCHITECTURE_IA64;
  return name + " " + edition + (wide ? " X64" : " X86");
}

std::vector<DisplayInfo> SystemInfo::Displays() const {
  std::map<HMONITOR, int> monitors;  // ordered by handle value
  EnumDisplayMonitors(nullptr, nullptr, CollectMonitor, reinterpret_cast<LPARAM>(&monitors));
  std::vector<DisplayInfo> displays;
  for (const auto& entry : monitors) {
    MONITORINFOEXA info = {};
    info.cbSize = sizeof(info);
    if (!GetMonitorInfoA(entry.first, &info)) continue;
    DisplayInfo d;
    d.primary = (info.dwFlags & MONITORINFOF_PRIMARY) != 0;
    d.device = utils::AnsiToUtf8(info.szDevice);
    d.width = info.rcMonitor.right - info.rcMonitor.left;
    d.height = info.rcMonitor.bottom - info.rcMonitor.top;
    displays.push_back(d);
  }
  return displays;
}

double SystemInfo::DisplayScale() {
  HDC screen = GetDC(nullptr);
  int x = GetDeviceCaps(screen, LOGPIXELSX);
  int y = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  int scale = x * 100 / 96;
  if (x * 100 < 96) scale = y * 100 / 96;
  return scale;
}

double SystemInfo::PhysicalMemory() {
  MEMORYSTATUSEX status = {sizeof(status)};
  unsigned long long total = GlobalMemoryStatusEx(&status) ? status.ullTotalPhys : 0;
  using InstalledFn = BOOL(WINAPI*)(PULONGLONG);
  if (auto installed = reinterpret_cast<InstalledFn>(
          GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetPhysicallyInstalledSystemMemory"))) {
    ULONGLONG kib = 0;
    if (installed(&kib) && kib * 1024 > total) total = kib * 1024;
  }
  return static_cast<double>(total);
}

}  // namespace zarn::detect
