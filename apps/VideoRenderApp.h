#pragma once
// The program's entry steps, from the face-AI options to the end of the message loop.
#include <windows.h>

namespace zarn {

// Deletes "video-win-" and "rodi-win-" in the logs folder; failures are ignored.
void DeleteOldLogFiles();
// Everything WinMain does; the exit code (always 0).
int RunVideoRender(HINSTANCE instance);

}  // namespace zarn
