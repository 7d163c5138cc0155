#include <windows.h>

#include "apps/ProcessObjects.h"
#include "apps/VideoRenderApp.h"

// Before WinMain: crash dumps, named events, store mutex and the other process-wide objects.
static zarn::ProcessObjects g_process_objects;

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) { return zarn::RunVideoRender(instance); }
