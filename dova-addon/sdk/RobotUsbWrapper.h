#pragma once
// Boundary of the pen vendor's USB library (RobotUsbWrapper.dll): the two
// exports, the SDK object's interface and the callback interface, in the slot
// order the library uses. Only RobotSdk and DOvaInterface include this file.
//
// Every slot keeps its place, used or not: the library calls and is called by
// position, as the Windows compiler lays the tables out. Callbacks arrive on
// the library's own threads; a payload pointer lives only for the duration of
// the call.
#include <cstdint>

namespace robot {

// Sizes of the records the library fills or passes.
constexpr int kDeviceDescriptionSize = 524;  // slot 11
constexpr int kDeviceExtraSize = 264;        // slot 10; the model number is bytes 260-263
constexpr int kModelOffsetInExtra = 260;
constexpr int kDeviceStateSize = 6;  // state, battery, note count, note percent, 2 unused
constexpr int kDeviceInfoSize = 15;  // BLE minor, BLE major, MCU minor, MCU major, 11 unused
// Raw point (slot 16): byte 0 status, then x, y and pressure as little-endian
// unsigned 16-bit numbers.
constexpr int kRawPointSize = 7;

// The callback interface. Slot 0 is the destructor; slots 1-48 do nothing
// unless a handler overrides them.
//
// The Windows compiler gives a virtual destructor one slot, called with a flag
// word (bit 0: free the memory too), where mingw would make two. Built by
// mingw, the slot is declared for what it is, every handler implements it
// (DestroyHandler below does it for a final class), and the destructor itself
// is not virtual.
class IRobotEventHandler {
 public:
#ifdef _MSC_VER
  virtual ~IRobotEventHandler() {}  // 0
#else
  virtual void* ScalarDeletingDestructor(unsigned flags) = 0;  // 0: destroys; frees too when flags & 1
#endif
  virtual void OnRobotEvent21(int a, int b) {}                                         // 1
  virtual void OnDeviceChanged(int change, int value) {}                               // 2: change 0 arrived, 1 left
  virtual void OnRobotEvent0(int a) {}                                                 // 3
  virtual void OnDeviceState(const uint8_t* state) {}                                  // 4: kDeviceStateSize bytes
  virtual void OnDeviceInfo(const uint8_t* info) {}                                    // 5: kDeviceInfoSize bytes
  virtual void OnRobotEvent19(const uint8_t* data) {}                                  // 6
  virtual void OnRobotEvent3(const uint8_t* data) {}                                   // 7
  virtual void OnRobotEvent4(const uint8_t* data) {}                                   // 8
  virtual void OnRobotEvent6(int a, const uint8_t* data) {}                            // 9
  virtual void OnDeviceError(int code) {}                                              // 10
  virtual void OnRobotEvent10(int a, int b, int c, int d) {}                           // 11
  virtual void OnUpgradeProgress(int percent) {}                                       // 12
  virtual void OnUpgradeResult(int result) {}                                          // 13
  virtual void OnDeviceReboot() {}                                                     // 14
  virtual void Unused15() {}                                                           // 15
  virtual void OnRawPoint(const uint8_t* point) {}                                     // 16: kRawPointSize bytes
  virtual void OnRobotEvent9(int a) {}                                                 // 17
  virtual void OnRobotEvent25(int a) {}                                                // 18
  virtual void OnKeyEvent(int key) {}                                                  // 19
  virtual void Unused20() {}                                                           // 20
  virtual void OnRobotEvent32(const uint8_t* data) {}                                  // 21
  virtual void Unused22() {}                                                           // 22
  virtual void Unused23() {}                                                           // 23
  virtual void Unused24() {}                                                           // 24
  virtual void Unused25() {}                                                           // 25
  virtual void OnRobotEvent34(int a, int b) {}                                         // 26
  virtual void Unused27() {}                                                           // 27
  virtual void Unused28() {}                                                           // 28
  virtual void OnRobotEvent55(int a, int b) {}                                         // 29
  virtual void OnRobotEvent56(const uint8_t* data) {}                                  // 30
  virtual void OnRobotEvent57(const uint8_t* data) {}                                  // 31
  virtual void OnRobotEvent61(int a, const uint8_t* data) {}                           // 32
  virtual void OnRobotEvent60(const uint8_t* data) {}                                  // 33
  virtual void OnRobotEvent58(int a) {}                                                // 34
  virtual void OnRobotEvent59(int a) {}                                                // 35
  virtual void Unused36() {}                                                           // 36
  virtual void Unused37() {}                                                           // 37
  virtual void OnRobotEvent64(int a) {}                                                // 38
  virtual void OnDeviceMode(int mode) {}                                               // 39
  virtual void Unused40() {}                                                           // 40
  virtual void Unused41() {}                                                           // 41
  virtual void Unused42() {}                                                           // 42
  virtual void Unused43() {}                                                           // 43
  virtual void Unused44() {}                                                           // 44
  virtual void OnDeviceModeAlt(int mode) {}                                            // 45
  virtual void OnPenPoint(float x, float y, float pressure, int extra, int status) {}  // 46
  virtual void Unused47() {}                                                           // 47
  virtual void Unused48() {}                                                           // 48

#ifndef _MSC_VER
 protected:
  ~IRobotEventHandler() = default;  // only through slot 0 or the handler's own type
#endif
};

#ifndef _MSC_VER
// Slot 0 for a final handler class: what the Windows compiler's scalar deleting
// destructor does. Returns the object's address, as that one does.
template <typename Handler>
void* DestroyHandler(Handler* handler, unsigned flags) {
  if (flags & 1)
    delete handler;
  else
    handler->~Handler();
  return handler;
}
#endif

// The SDK object that GetInstance hands out (always the same one).
class IRobotUsb {
 public:
  virtual void SetEventHandler(int model, IRobotEventHandler* handler) = 0;         // 0
  virtual void Unused1() = 0;                                                       // 1
  virtual int Open() = 0;                                                           // 2: 0 on success
  virtual void Close() = 0;                                                         // 3
  virtual bool IsConnected() = 0;                                                   // 4
  virtual void SendCommand(int code) = 0;                                           // 5
  virtual bool Upgrade(const char* mcu_file, const char* ble_file, int model) = 0;  // 6
  virtual void Unused7() = 0;                                                       // 7
  virtual int GetDeviceCount() = 0;                                                 // 8
  virtual void Unused9() = 0;                                                       // 9
  virtual bool GetDeviceExtra(int index, uint8_t* extra) = 0;                       // 10: kDeviceExtraSize
  virtual bool GetDeviceDescription(int index, uint8_t* description) = 0;           // 11: kDeviceDescriptionSize
  virtual void Unused12() = 0;                                                      // 12
  virtual void Unused13() = 0;                                                      // 13
  virtual void Unused14() = 0;                                                      // 14
  virtual void Unused15() = 0;                                                      // 15
  virtual void Unused16() = 0;                                                      // 16
  virtual void Unused17() = 0;                                                      // 17
  virtual void SetReportFlag(int flag) = 0;                                         // 18
  virtual int GetDeviceWidth() = 0;                                                 // 19
  virtual int GetDeviceHeight() = 0;                                                // 20
  virtual void Unused21() = 0;                                                      // 21
  virtual void Unused22() = 0;                                                      // 22
  virtual void SetScale(float scale) = 0;                                           // 23
  virtual void SetDrawArea(int width, int height) = 0;                              // 24
  virtual void Unused25() = 0;                                                      // 25
  virtual void SetOption26(int value) = 0;                                          // 26
  virtual void SetOption27(int value) = 0;                                          // 27
  virtual void Unused28() = 0;                                                      // 28
  virtual void Unused29() = 0;                                                      // 29
  virtual void Unused30() = 0;                                                      // 30
  virtual void Unused31() = 0;                                                      // 31
  virtual void Unused32() = 0;                                                      // 32
  virtual void Unused33() = 0;                                                      // 33
  virtual void Unused34() = 0;                                                      // 34
  virtual void Unused35() = 0;                                                      // 35
  virtual void Unused36() = 0;                                                      // 36
  virtual void Unused37() = 0;                                                      // 37
  virtual void Unused38() = 0;                                                      // 38
  virtual void Unused39() = 0;                                                      // 39
  virtual void Unused40() = 0;                                                      // 40
  virtual void Unused41() = 0;                                                      // 41
  virtual void Unused42() = 0;                                                      // 42
  virtual void Unused43() = 0;                                                      // 43
  virtual void SetDeviceMode(int mode) = 0;                                         // 44: 0 mouse, 1 hand
  virtual void EnableAltMode(int enable) = 0;                                       // 45

 protected:
  ~IRobotUsb() = default;  // the library owns the object (DestroyInstance)
};

}  // namespace robot

#ifndef ROBOT_USB_API
#define ROBOT_USB_API __declspec(dllimport)
#endif

extern "C" {
ROBOT_USB_API robot::IRobotUsb* __cdecl GetInstance();
ROBOT_USB_API void __cdecl DestroyInstance();
}
