/*
 * WinMain hands its instance to RunRecordScreen and returns that result as the process exit code.
 */
#include <windows.h>

#include "Util/Minidump.h"
#include "record-screen/apps/RecordScreenApp.h"

// Before WinMain: crash dumps.
static zarn::CMinidump g_minidump;

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) { return zarn::recscreen::RunRecordScreen(instance); }
