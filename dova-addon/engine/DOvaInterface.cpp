/*
 * Turns each pen SDK callback into one call of the owner's event callback, with an event code, the
 * payload's bytes and their size. Scalar arguments are packed into stack buffers of one or two
 * int32 values, and byte blocks pass through at fixed sizes. Emit counts the calls in flight under
 * emit_lock_, which lets Stop refuse new calls and wait for the running ones to end. Pen points
 * first pass DropHover, which keeps a reference position and time. They are then normalised into a
 * 16-byte PenPoint record.
 */
#include "dova-addon/engine/DOvaInterface.h"

#include <windows.h>

#include <cstring>

namespace zarn::dova {

namespace {
// A hover point less than this many units from the reference on both axes counts as repeating it.
constexpr float kHoverNear = 3.0f;
// Once a repeating hover has lasted this long since the reference time, its points are dropped.
constexpr uint32_t kHoverRepeatMs = 3000;
}  // namespace

DOvaInterface::DOvaInterface(TickSource ticks) : ticks_(std::move(ticks)) {
  // With the fallback in place, DropHover can call ticks_ unconditionally. Elapsed time is
  // computed in uint32_t, so a wrap of the counter still gives the right difference.
  if (!ticks_) ticks_ = [] { return static_cast<uint32_t>(GetTickCount()); };
}

DOvaInterface::~DOvaInterface() = default;

void DOvaInterface::Stop() {
  // stopped_ is set under the same lock that Emit uses to check it, so no Emit can start after
  // this point. The wait then drains the calls already counted. Called from inside the event
  // callback, Stop would wait on its own count and never return.
  std::unique_lock<std::mutex> hold(emit_lock_);
  stopped_ = true;
  emit_done_.wait(hold, [this] { return emitting_ == 0; });
}

void DOvaInterface::Emit(int code, const void* payload, int size) {
  {
    std::lock_guard<std::mutex> hold(emit_lock_);
    // The check and the increment happen under one lock, so Stop either sees this call counted or
    // this call sees stopped_.
    if (stopped_ || !callback_) return;
    ++emitting_;
  }
  // The guard decrements even when the callback throws, and it wakes Stop only when the last call
  // in flight leaves.
  struct Leave {
    DOvaInterface* self;
    ~Leave() {
      std::lock_guard<std::mutex> hold(self->emit_lock_);
      if (--self->emitting_ == 0) self->emit_done_.notify_all();
    }
  } leave{this};
  // The callback runs outside the lock, so calls from several SDK threads, or nested calls, can
  // run at once without deadlocking.
  callback_(code, payload, size);
}

void DOvaInterface::EmitPair(int code, int32_t first, int32_t second) {
  int32_t pair[2] = {first, second};
  Emit(code, pair, sizeof(pair));
}

void DOvaInterface::OnRobotEvent21(int a, int b) { EmitPair(21, a, b); }
// The order is swapped: change 1 with value 5 becomes the payload {5, 1}.
void DOvaInterface::OnDeviceChanged(int change, int value) { EmitPair(kCmdDeviceChanged, value, change); }
void DOvaInterface::OnRobotEvent0(int a) { EmitValue(0, a); }
void DOvaInterface::OnDeviceState(const uint8_t* state) { Emit(kCmdDeviceState, state, robot::kDeviceStateSize); }
void DOvaInterface::OnDeviceInfo(const uint8_t* info) { Emit(kCmdDeviceInfo, info, robot::kDeviceInfoSize); }
void DOvaInterface::OnRobotEvent19(const uint8_t* data) { Emit(19, data, 4); }
void DOvaInterface::OnRobotEvent3(const uint8_t* data) { Emit(3, data, 4); }
void DOvaInterface::OnRobotEvent4(const uint8_t* data) { Emit(4, data, 7); }
void DOvaInterface::OnRobotEvent6(int, const uint8_t* data) { Emit(6, data, 7); }
void DOvaInterface::OnDeviceError(int code) { EmitValue(kCmdDeviceError, code); }
void DOvaInterface::OnRobotEvent10(int a, int, int, int) { EmitValue(10, a); }
void DOvaInterface::OnUpgradeProgress(int percent) { EmitValue(kCmdUpgradeProgress, percent); }
void DOvaInterface::OnUpgradeResult(int result) { EmitValue(kCmdUpgradeResult, result); }
void DOvaInterface::OnDeviceReboot() { Emit(kCmdDeviceReboot, nullptr, 0); }
void DOvaInterface::OnRawPoint(const uint8_t* point) { Emit(kCmdRawPoint, point, robot::kRawPointSize); }
void DOvaInterface::OnRobotEvent9(int a) { EmitValue(9, a); }
void DOvaInterface::OnRobotEvent25(int a) { EmitValue(25, a); }
void DOvaInterface::OnKeyEvent(int key) { EmitValue(kCmdKey, key); }
void DOvaInterface::OnRobotEvent32(const uint8_t* data) { Emit(32, data, 7); }
void DOvaInterface::OnRobotEvent34(int a, int b) { EmitPair(34, a, b); }
// The arguments are swapped, b first and then a.
void DOvaInterface::OnRobotEvent55(int a, int b) { EmitPair(55, b, a); }
void DOvaInterface::OnRobotEvent56(const uint8_t* data) { Emit(56, data, 4); }
void DOvaInterface::OnRobotEvent57(const uint8_t* data) { Emit(57, data, 28); }
void DOvaInterface::OnRobotEvent61(int a, const uint8_t* data) {
  int32_t second = 0;
  // memcpy reads the first four bytes without an alignment requirement. A null pointer gives 0.
  if (data) std::memcpy(&second, data, sizeof(second));
  EmitPair(61, a, second);
}
void DOvaInterface::OnRobotEvent60(const uint8_t* data) { Emit(60, data, 6); }
void DOvaInterface::OnRobotEvent58(int a) { EmitValue(58, a); }
void DOvaInterface::OnRobotEvent59(int a) { EmitValue(59, a); }
void DOvaInterface::OnRobotEvent64(int a) { EmitValue(64, a); }
void DOvaInterface::OnDeviceMode(int mode) { EmitValue(kCmdDeviceMode, mode); }
// Both mode callbacks produce the same event code.
void DOvaInterface::OnDeviceModeAlt(int mode) { EmitValue(kCmdDeviceMode, mode); }

void DOvaInterface::OnRobotEvent27(int a, int b) {
  // Byte 0 holds the low byte of b, and bytes 1-2 hold the low 12 bits of a in host order. For
  // example, a=0x1234 and b=0x1FF give {0xFF, 0x34, 0x02}.
  uint8_t payload[3] = {static_cast<uint8_t>(b & 0xFF), 0, 0};
  const uint16_t low = static_cast<uint16_t>(a & 0xFFF);
  std::memcpy(payload + 1, &low, sizeof(low));
  Emit(27, payload, sizeof(payload));
}

void DOvaInterface::OnRobotEvent31(int a, const uint8_t* data) {
  // a fills bytes 0-3 and data's first five bytes fill bytes 4-8. Bytes 9-11 stay zero, and so do
  // bytes 4-8 when data is null.
  uint8_t payload[12] = {};
  std::memcpy(payload, &a, 4);
  if (data) std::memcpy(payload + 4, data, 5);
  Emit(31, payload, sizeof(payload));
}

void DOvaInterface::OnRobotEvent33(int a) { EmitValue(33, a); }
// This is the same code as OnRobotEvent27, sent with no payload.
void DOvaInterface::OnRobotEvent27Empty() { Emit(27, nullptr, 0); }
void DOvaInterface::OnRobotEvent63() { Emit(63, nullptr, 0); }

bool DOvaInterface::DropHover(float x, float y, float pressure, int extra, int status) {
  // Only plain kPenHover points with zero pressure and zero extra are candidates, so kPenHoverAlt
  // points are never dropped.
  if (pressure != 0.0f || extra != 0 || status != kPenHover) return false;
  const uint32_t now = ticks_();
  // The reference position starts at (0, 0); its time is set by the first candidate.
  if (!ref_time_set_) {
    ref_time_ = now;
    ref_time_set_ = true;
  }
  const bool nearby =
      ref_x_ - x < kHoverNear && x - ref_x_ < kHoverNear && ref_y_ - y < kHoverNear && y - ref_y_ < kHoverNear;
  // ref_time_ is not moved while the point stays near. For example, with the reference at (10,10)
  // and t=1000, the point (11,12) at t=4500 is dropped, and so is every near point after it.
  if (nearby) return now - ref_time_ >= kHoverRepeatMs;
  const bool moved_away =
      ref_x_ - x > kHoverNear || x - ref_x_ > kHoverNear || ref_y_ - y > kHoverNear || y - ref_y_ > kHoverNear;
  // A point exactly 3 units off on one axis is neither near nor away: it is kept and the reference
  // stays where it is.
  if (moved_away) {
    ref_x_ = x;
    ref_y_ = y;
    ref_time_ = now;
  }
  return false;
}

void DOvaInterface::OnPenPoint(float x, float y, float pressure, int extra, int status) {
  if (DropHover(x, y, pressure, extra, status)) return;
  PenPoint p;
  p.status = status;
  p.x = x;
  p.y = y;
  p.pressure = pressure;
  // The alternate statuses fold into the base ones, and pressure becomes 0 or 1. Any other status
  // keeps its raw value.
  if (status == kPenHover || status == kPenHoverAlt) {
    p.status = kPenHover;
    p.pressure = 0.0f;
  } else if (status == kPenDown || status == kPenDownAlt) {
    p.status = kPenDown;
    p.pressure = 1.0f;
  }
  // Any positive pressure overrides the status. Status 32 with pressure 0.4 ends up as kPenDown
  // with pressure 1.
  if (pressure > 0) {
    p.status = kPenDown;
    p.pressure = 1.0f;
  }
  Emit(kCmdPenPoint, &p, sizeof(p));
}

}  // namespace zarn::dova
