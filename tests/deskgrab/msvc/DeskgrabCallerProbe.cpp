// deskgrab_caller_probe.dll: a caller of the capture libraries built by the
// Windows compiler (clang in MSVC mode, no C++ runtime) from our interface
// header. Each export makes one call through the interface as such a caller
// makes it, by the table's slots; Delete is `delete` (slot 0 with the free
// flag), Destroy the destructor alone (slot 0 without it).
#include "ProbeRuntime.h"
#include "deskgrab/IDeskgrab.h"

#define PROBE_EXPORT extern "C" __declspec(dllexport)

PROBE_EXPORT int __cdecl ProbeDDrawInit(IDeskgrab_DDraw* g) { return g->Init(); }
PROBE_EXPORT void __cdecl ProbeDDrawUninit(IDeskgrab_DDraw* g) { g->Uninit(); }
PROBE_EXPORT void __cdecl ProbeDDrawSetWindowName(IDeskgrab_DDraw* g, const char* title) { g->SetWindowName(title); }
PROBE_EXPORT int __cdecl ProbeDDrawCapture(IDeskgrab_DDraw* g, uint8_t* buffer, int length, bool bottom_up) {
  return g->Capture(buffer, length, bottom_up);
}
PROBE_EXPORT int __cdecl ProbeDDrawCaptureRect(IDeskgrab_DDraw* g, int left, int top, int right, int bottom,
                                               uint8_t* buffer, int length, bool bottom_up) {
  return g->CaptureRect(left, top, right, bottom, buffer, length, bottom_up);
}
PROBE_EXPORT void __cdecl ProbeDDrawDelete(IDeskgrab_DDraw* g) { delete g; }
PROBE_EXPORT void __cdecl ProbeDDrawDestroy(IDeskgrab_DDraw* g) { g->~IDeskgrab_DDraw(); }

PROBE_EXPORT int __cdecl ProbeDxgiInit(IDeskgrab_DXGI* g) { return g->Init(); }
PROBE_EXPORT void __cdecl ProbeDxgiUninit(IDeskgrab_DXGI* g) { g->Uninit(); }
PROBE_EXPORT void __cdecl ProbeDxgiSetWindowName(IDeskgrab_DXGI* g, const char* title) { g->SetWindowName(title); }
PROBE_EXPORT int __cdecl ProbeDxgiCapture(IDeskgrab_DXGI* g, uint8_t* buffer, int length, bool bottom_up) {
  return g->Capture(buffer, length, bottom_up);
}
PROBE_EXPORT int __cdecl ProbeDxgiCaptureRect(IDeskgrab_DXGI* g, int left, int top, int right, int bottom,
                                              uint8_t* buffer, int length, double scale_x, double scale_y,
                                              bool bottom_up) {
  return g->CaptureRect(left, top, right, bottom, buffer, length, scale_x, scale_y, bottom_up);
}
PROBE_EXPORT void __cdecl ProbeDxgiDelete(IDeskgrab_DXGI* g) { delete g; }
PROBE_EXPORT void __cdecl ProbeDxgiDestroy(IDeskgrab_DXGI* g) { g->~IDeskgrab_DXGI(); }
