#pragma once
// The program's receiver of the pen SDK's callbacks: each callback it takes
// becomes one call of the event callback with an event code, the payload's
// bytes and their size. Pen points pass a hover filter first.
//
// Threads: callbacks run on the SDK's threads and call the event callback
// there, synchronously. The callback is set once, before the receiver is
// registered with the SDK; a callback that is still empty drops the event.
// Stop (the owner's thread, never from inside a callback) ends the
// forwarding before the SDK is released: a release that still calls back
// must not reach an owner that is going away.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "dova-addon/sdk/RobotUsbWrapper.h"

namespace zarn::dova {

// Event codes the engine acts on.
enum eRobotCmd : int {
  kCmdDeviceState = 1,
  kCmdDeviceError = 8,
  kCmdUpgradeProgress = 13,
  kCmdUpgradeResult = 15,
  kCmdDeviceReboot = 16,
  kCmdDeviceInfo = 18,
  kCmdDeviceChanged = 20,
  kCmdRawPoint = 24,
  kCmdKey = 26,
  kCmdPenPoint = 35,
  kCmdDeviceMode = 70,
};

// Pen point statuses.
constexpr int kPenHover = 16;
constexpr int kPenDown = 17;
constexpr int kPenHoverAlt = 32;
constexpr int kPenDownAlt = 33;

// The 16-byte point record the engine reads.
struct PenPoint {
  int32_t status = 0;
  float x = 0;
  float y = 0;
  float pressure = 0;
};
static_assert(sizeof(PenPoint) == 16, "point record");

class DOvaInterface final : public robot::IRobotEventHandler {
 public:
  using EventCallback = std::function<void(int code, const void* payload, int size)>;
  using TickSource = std::function<uint32_t()>;

  // ticks: milliseconds for the hover filter (GetTickCount when empty).
  explicit DOvaInterface(TickSource ticks = {});
  ~DOvaInterface();
  DOvaInterface(const DOvaInterface&) = delete;
  DOvaInterface& operator=(const DOvaInterface&) = delete;

  void SetEventCallback(EventCallback callback) { callback_ = std::move(callback); }
  // Waits for the callbacks that are running; every later one is dropped.
  void Stop();

  // Slot 0, for an SDK that destroys its handler.
  void* ScalarDeletingDestructor(unsigned flags) override { return robot::DestroyHandler(this, flags); }
  void OnRobotEvent21(int a, int b) override;
  void OnDeviceChanged(int change, int value) override;
  void OnRobotEvent0(int a) override;
  void OnDeviceState(const uint8_t* state) override;
  void OnDeviceInfo(const uint8_t* info) override;
  void OnRobotEvent19(const uint8_t* data) override;
  void OnRobotEvent3(const uint8_t* data) override;
  void OnRobotEvent4(const uint8_t* data) override;
  void OnRobotEvent6(int a, const uint8_t* data) override;
  void OnDeviceError(int code) override;
  void OnRobotEvent10(int a, int b, int c, int d) override;
  void OnUpgradeProgress(int percent) override;
  void OnUpgradeResult(int result) override;
  void OnDeviceReboot() override;
  void OnRawPoint(const uint8_t* point) override;
  void OnRobotEvent9(int a) override;
  void OnRobotEvent25(int a) override;
  void OnKeyEvent(int key) override;
  void OnRobotEvent32(const uint8_t* data) override;
  void OnRobotEvent34(int a, int b) override;
  void OnRobotEvent55(int a, int b) override;
  void OnRobotEvent56(const uint8_t* data) override;
  void OnRobotEvent57(const uint8_t* data) override;
  void OnRobotEvent61(int a, const uint8_t* data) override;
  void OnRobotEvent60(const uint8_t* data) override;
  void OnRobotEvent58(int a) override;
  void OnRobotEvent59(int a) override;
  void OnRobotEvent64(int a) override;
  void OnDeviceMode(int mode) override;
  void OnDeviceModeAlt(int mode) override;
  void OnPenPoint(float x, float y, float pressure, int extra, int status) override;
  // Slots 49-53, after the SDK's own.
  virtual void OnRobotEvent27(int a, int b);
  virtual void OnRobotEvent31(int a, const uint8_t* data);
  virtual void OnRobotEvent33(int a);
  virtual void OnRobotEvent27Empty();
  virtual void OnRobotEvent63();

 private:
  void Emit(int code, const void* payload, int size);
  void EmitValue(int code, int32_t value) { Emit(code, &value, sizeof(value)); }
  void EmitPair(int code, int32_t first, int32_t second);
  // True when a hover point repeats the reference long enough to be dropped.
  bool DropHover(float x, float y, float pressure, int extra, int status);

  EventCallback callback_;
  TickSource ticks_;
  std::mutex emit_lock_;
  std::condition_variable emit_done_;
  int emitting_ = 0;  // callbacks inside the event callback, nested ones included
  bool stopped_ = false;
  // Hover filter state; the SDK delivers points from one thread at a time.
  float ref_x_ = 0;
  float ref_y_ = 0;
  uint32_t ref_time_ = 0;
  bool ref_time_set_ = false;
};

}  // namespace zarn::dova
