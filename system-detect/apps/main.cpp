/*
 * Entry point: installs the detection manager and the device services, then hands the instance to
 * the detection program, whose return value becomes the process exit code.
 */
#include <windows.h>

#include <memory>

#include "system-detect/apps/DetectProgram.h"
#include "system-detect/detection_tool/DetectDevice.h"
#include "system-detect/detection_tool/DetectMgr.h"
#include "system-detect/detection_tool/DetectServices.h"
#include "zarn-utils-tool-win-c/Minidump.h"

// Installed before WinMain, so crashes during start-up are caught too.
static zarn::utils::CMinidump g_minidump;

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  // Installed before RunDetectProgram, so the services exist by the time the program starts.
  zarn::detect::DetectServices::Install(std::make_unique<zarn::detect::DetectMgr>(),
                                        std::make_unique<zarn::detect::DetectDevice>());
  return zarn::detect::RunDetectProgram(instance);
}
