#include <windows.h>

#include "deskgrab/ddraw/deskgrab_ddraw.h"

extern "C" IDeskgrab_DDraw* CreateDeskgrabDDraw() {
  try {
    return new deskgrab::deskgrab_ddraw();
  } catch (...) {
    return nullptr;
  }
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(instance);
  return TRUE;
}
