#include <windows.h>

// Placeholder entry point until the program lands.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return 0; }
