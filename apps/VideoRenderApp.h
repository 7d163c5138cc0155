#pragma once
// The program's entry steps, from the face-AI options to the end of the message loop.
#include <windows.h>

#include "apps/MainWindow.h"

namespace zarn {

// Deletes "video-win-" and "rodi-win-" in the logs folder; failures are ignored.
void DeleteOldLogFiles();
// Everything WinMain does; the exit code (always 0). Tests hand in their own engines.
int RunVideoRender(HINSTANCE instance, MainWindow::EngineFactory engine_factory = {});

}  // namespace zarn
