#include <windows.h>

#include "dova-addon/app/DovaProgram.h"
#include "zarn-utils-tool-win-c/GlogLinkSink.h"
#include "zarn-utils-tool-win-c/Minidump.h"

namespace {

// Before WinMain: the crash-dump filter and the host link's log sink, both
// outliving the host link (made later, on first use).
struct ProgramObjects {
  zarn::utils::CMinidump minidump;
  zarn::utils::GlogLinkSink link_log;
  ProgramObjects() { zarn::SetLinkLogSink(&link_log); }
};
ProgramObjects g_program_objects;

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return zarn::dova::RunDovaAddon(); }
