// pen_handler_probe.dll, built as the pen vendor builds its SDK (clang in MSVC
// mode, no C++ runtime): calls a callback object the way that SDK does, by
// position in the object's table. The positions and their arguments are the
// probe's own table below, not our SDK header, so a header whose order drifts
// from the SDK's makes the calls land on the wrong callbacks.
//
// ProbeFire(handler, position): the call of that position with the values
//   below (positions 49-53 are the receiver's own, after the SDK's 49).
//   A = 1000 + position, B = 2000 + position; a pointer argument points at 32
//   bytes (position + i) & 0xFF, i = 0..31. Position 46 sends x 100.5, y 200.25,
//   pressure 0.5, 0, status 16. 0 for a position outside the table.
// ProbeDelete(handler): position 0 with the free flag, as `delete` calls it.
// ProbeDestroy(handler): position 0 without it, as an explicit destructor call.
// Both answer what position 0 returned.
#include "ProbeObjects.h"
#include "ProbeRuntime.h"

namespace {

// The arguments a position takes.
enum Args {
  kNone,      // ()
  kA,         // (A)
  kAB,        // (A, B)
  kP,         // (pointer)
  kAP,        // (A, pointer)
  kABCD,      // (A, B, 3, 4)
  kPenPoint,  // (x, y, pressure as floats, a value, status)
};

struct Slot {
  int position;
  Args args;
};

// The callback table: position 0 is the destructor, 1-48 the SDK's callbacks,
// 49-53 the receiver's own.
constexpr Slot kSlots[] = {
    {1, kAB},    {2, kAB},    {3, kA},     {4, kP},     {5, kP},     {6, kP},         {7, kP},     {8, kP},
    {9, kAP},    {10, kA},    {11, kABCD}, {12, kA},    {13, kA},    {14, kNone},     {15, kNone}, {16, kP},
    {17, kA},    {18, kA},    {19, kA},    {20, kNone}, {21, kP},    {22, kNone},     {23, kNone}, {24, kNone},
    {25, kNone}, {26, kAB},   {27, kNone}, {28, kNone}, {29, kAB},   {30, kP},        {31, kP},    {32, kAP},
    {33, kP},    {34, kA},    {35, kA},    {36, kNone}, {37, kNone}, {38, kA},        {39, kA},    {40, kNone},
    {41, kNone}, {42, kNone}, {43, kNone}, {44, kNone}, {45, kA},    {46, kPenPoint}, {47, kNone}, {48, kNone},
    {49, kAB},   {50, kAP},   {51, kA},    {52, kNone}, {53, kNone},
};
constexpr int kDestructor = 0;
constexpr unsigned kFreeFlag = 1;

uint8_t g_bytes[32];

const uint8_t* Bytes(int position) {
  for (int i = 0; i < 32; ++i) g_bytes[i] = static_cast<uint8_t>((position + i) & 0xFF);
  return g_bytes;
}

}  // namespace

extern "C" __declspec(dllexport) int __cdecl ProbeFire(void* h, int position) {
  const int a = 1000 + position, b = 2000 + position;
  const uint8_t* p = Bytes(position);
  for (const Slot& slot : kSlots) {
    if (slot.position != position) continue;
    switch (slot.args) {
      case kNone: probe::CallSlot(h, position); break;
      case kA: probe::CallSlot(h, position, a); break;
      case kAB: probe::CallSlot(h, position, a, b); break;
      case kP: probe::CallSlot(h, position, p); break;
      case kAP: probe::CallSlot(h, position, a, p); break;
      case kABCD: probe::CallSlot(h, position, a, b, 3, 4); break;
      case kPenPoint: probe::CallSlot(h, position, 100.5f, 200.25f, 0.5f, 0, 16); break;
    }
    return 1;
  }
  return 0;
}

extern "C" __declspec(dllexport) void* __cdecl ProbeDelete(void* h) {
  return probe::CallSlot<void*>(h, kDestructor, kFreeFlag);
}

extern "C" __declspec(dllexport) void* __cdecl ProbeDestroy(void* h) {
  return probe::CallSlot<void*>(h, kDestructor, 0u);
}
