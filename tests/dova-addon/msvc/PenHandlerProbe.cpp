// pen_handler_probe.dll, built as the pen vendor builds its SDK (clang in MSVC
// mode, no C++ runtime): calls a callback object the way that SDK does, by the
// callback interface's positions as the Windows compiler lays them out.
//
// ProbeFire(handler, position): one callback with the values below; for
//   positions 49-53 (the receiver's own, after the SDK's 49) a raw call of
//   that table entry. A = 1000 + position, B = 2000 + position; a pointer
//   argument points at 32 bytes (position + i) & 0xFF, i = 0..31. Position 46
//   sends x 100.5, y 200.25, pressure 0.5, 0, status 16.
// ProbeDelete(handler): `delete handler` (position 0 with the free flag).
// ProbeDestroy(handler): the destructor alone (position 0, no flag).
#include "ProbeObjects.h"
#include "ProbeRuntime.h"
#include "dova-addon/sdk/RobotUsbWrapper.h"

namespace {

using robot::IRobotEventHandler;

uint8_t g_bytes[32];

const uint8_t* Bytes(int position) {
  for (int i = 0; i < 32; ++i) g_bytes[i] = static_cast<uint8_t>((position + i) & 0xFF);
  return g_bytes;
}

}  // namespace

extern "C" __declspec(dllexport) int __cdecl ProbeFire(IRobotEventHandler* h, int position) {
  const int a = 1000 + position, b = 2000 + position;
  const uint8_t* p = Bytes(position);
  switch (position) {
    case 1: h->OnRobotEvent21(a, b); break;
    case 2: h->OnDeviceChanged(a, b); break;
    case 3: h->OnRobotEvent0(a); break;
    case 4: h->OnDeviceState(p); break;
    case 5: h->OnDeviceInfo(p); break;
    case 6: h->OnRobotEvent19(p); break;
    case 7: h->OnRobotEvent3(p); break;
    case 8: h->OnRobotEvent4(p); break;
    case 9: h->OnRobotEvent6(a, p); break;
    case 10: h->OnDeviceError(a); break;
    case 11: h->OnRobotEvent10(a, b, 3, 4); break;
    case 12: h->OnUpgradeProgress(a); break;
    case 13: h->OnUpgradeResult(a); break;
    case 14: h->OnDeviceReboot(); break;
    case 15: h->Unused15(); break;
    case 16: h->OnRawPoint(p); break;
    case 17: h->OnRobotEvent9(a); break;
    case 18: h->OnRobotEvent25(a); break;
    case 19: h->OnKeyEvent(a); break;
    case 20: h->Unused20(); break;
    case 21: h->OnRobotEvent32(p); break;
    case 22: h->Unused22(); break;
    case 23: h->Unused23(); break;
    case 24: h->Unused24(); break;
    case 25: h->Unused25(); break;
    case 26: h->OnRobotEvent34(a, b); break;
    case 27: h->Unused27(); break;
    case 28: h->Unused28(); break;
    case 29: h->OnRobotEvent55(a, b); break;
    case 30: h->OnRobotEvent56(p); break;
    case 31: h->OnRobotEvent57(p); break;
    case 32: h->OnRobotEvent61(a, p); break;
    case 33: h->OnRobotEvent60(p); break;
    case 34: h->OnRobotEvent58(a); break;
    case 35: h->OnRobotEvent59(a); break;
    case 36: h->Unused36(); break;
    case 37: h->Unused37(); break;
    case 38: h->OnRobotEvent64(a); break;
    case 39: h->OnDeviceMode(a); break;
    case 40: h->Unused40(); break;
    case 41: h->Unused41(); break;
    case 42: h->Unused42(); break;
    case 43: h->Unused43(); break;
    case 44: h->Unused44(); break;
    case 45: h->OnDeviceModeAlt(a); break;
    case 46: h->OnPenPoint(100.5f, 200.25f, 0.5f, 0, 16); break;
    case 47: h->Unused47(); break;
    case 48: h->Unused48(); break;
    case 49: probe::CallSlot(h, 49, a, b); break;
    case 50: probe::CallSlot(h, 50, a, p); break;
    case 51: probe::CallSlot(h, 51, a); break;
    case 52: probe::CallSlot(h, 52); break;
    case 53: probe::CallSlot(h, 53); break;
    default: return 0;
  }
  return 1;
}

extern "C" __declspec(dllexport) void __cdecl ProbeDelete(IRobotEventHandler* h) { delete h; }

extern "C" __declspec(dllexport) void __cdecl ProbeDestroy(IRobotEventHandler* h) { h->~IRobotEventHandler(); }
