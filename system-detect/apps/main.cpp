#include <windows.h>

#include "system-detect/apps/DetectProgram.h"
#include "zarn-utils-tool-win-c/Minidump.h"

// Installed before WinMain, so crashes during start-up are caught too.
static zarn::utils::CMinidump g_minidump;

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) { return zarn::detect::RunDetectProgram(instance); }
