#pragma once
// Set by an engine when its camera capture has been released; an engine about
// to open the camera waits for it first (a successful wait consumes it).
// Unnamed, auto-reset, created signalled during static initialisation.
#include <windows.h>

namespace zarn {

HANDLE CaptureReleasedEvent();

}  // namespace zarn
