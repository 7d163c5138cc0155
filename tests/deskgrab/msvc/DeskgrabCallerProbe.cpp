// deskgrab_caller_probe.dll: a caller of the capture libraries built by the
// Windows compiler (clang in MSVC mode, no C++ runtime). It knows the objects
// only by their slot table below, not by our interface header: each export
// reads the entry at the table's position from the object's virtual table and
// calls it with the table's arguments, so a header whose order drifted from
// the table sends these calls to the wrong operation. Delete is `delete` (slot
// 0 with the free flag), Destroy the destructor alone (slot 0 without it).
#include "ProbeObjects.h"
#include "ProbeRuntime.h"

#define PROBE_EXPORT extern "C" __declspec(dllexport)

namespace {

// Both interfaces, in slot order:
//   0 destructor     (unsigned flags; bit 0: free the memory) -> the object
//   1 Init           ()                                       -> int code
//   2 Uninit         ()
//   3 SetWindowName  (const char* title)
//   4 Capture        (uint8* buffer, int length, bool bottom_up) -> int code
//   5 CaptureRect    (int left, top, right, bottom, uint8* buffer, int length,
//                     [DXGI only: double scale_x, double scale_y,] bool bottom_up) -> int code
constexpr int kDestructor = 0;
constexpr int kInit = 1;
constexpr int kUninit = 2;
constexpr int kSetWindowName = 3;
constexpr int kCapture = 4;
constexpr int kCaptureRect = 5;
constexpr unsigned kFree = 1;

}  // namespace

PROBE_EXPORT int __cdecl ProbeInit(void* g) { return probe::CallSlot<int>(g, kInit); }
PROBE_EXPORT void __cdecl ProbeUninit(void* g) { probe::CallSlot<void>(g, kUninit); }
PROBE_EXPORT void __cdecl ProbeSetWindowName(void* g, const char* title) {
  probe::CallSlot<void>(g, kSetWindowName, title);
}
PROBE_EXPORT int __cdecl ProbeCapture(void* g, uint8_t* buffer, int length, bool bottom_up) {
  return probe::CallSlot<int>(g, kCapture, buffer, length, bottom_up);
}
PROBE_EXPORT int __cdecl ProbeDDrawCaptureRect(void* g, int left, int top, int right, int bottom, uint8_t* buffer,
                                               int length, bool bottom_up) {
  return probe::CallSlot<int>(g, kCaptureRect, left, top, right, bottom, buffer, length, bottom_up);
}
PROBE_EXPORT int __cdecl ProbeDxgiCaptureRect(void* g, int left, int top, int right, int bottom, uint8_t* buffer,
                                              int length, double scale_x, double scale_y, bool bottom_up) {
  return probe::CallSlot<int>(g, kCaptureRect, left, top, right, bottom, buffer, length, scale_x, scale_y, bottom_up);
}
PROBE_EXPORT void* __cdecl ProbeDelete(void* g) { return probe::CallSlot<void*>(g, kDestructor, kFree); }
PROBE_EXPORT void* __cdecl ProbeDestroy(void* g) { return probe::CallSlot<void*>(g, kDestructor, 0u); }
