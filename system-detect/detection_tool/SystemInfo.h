#pragma once
// What the detect report says about the computer: processor name, system
// name and edition, displays, display scale and physical memory.
//
// Threads: the command engine's worker.
#include <windows.h>

#include <string>
#include <vector>

#include "system-detect/detection_tool/DetectReport.h"

namespace zarn::detect {

class SystemInfo {
 public:
  // Looks GetProductInfo up once.
  void Init();

  std::string CpuName() const;
  // Name + " " + edition + " X64" or " X86".
  std::string OsText() const;
  std::vector<DisplayInfo> Displays() const;
  // Logical pixels per inch * 100 / 96.
  static double DisplayScale();
  // The larger of the usable and the installed physical memory, in bytes.
  static double PhysicalMemory();

  // The name for a version (major, minor, workstation product type, architecture).
  static std::string OsName(DWORD major, DWORD minor, bool workstation, WORD architecture, int server_r2,
                            WORD suite_mask);
  static std::string EditionName(DWORD product_type);

 private:
  using GetProductInfoFn = BOOL(WINAPI*)(DWORD, DWORD, DWORD, DWORD, PDWORD);
  GetProductInfoFn get_product_info_ = nullptr;
  bool looked_up_ = false;
};

}  // namespace zarn::detect
