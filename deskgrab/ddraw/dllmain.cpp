#include <windows.h>

// Placeholder until the library lands.
BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
