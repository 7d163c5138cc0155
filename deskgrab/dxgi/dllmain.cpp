#include <windows.h>

#include "deskgrab/dxgi/deskgrab_dxgi.h"

extern "C" IDeskgrab_DXGI* CreateDeskgrabDxgi() {
  try {
    return new deskgrab::deskgrab_dxgi();
  } catch (...) {
    return nullptr;
  }
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(instance);
  return TRUE;
}
