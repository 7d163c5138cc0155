#pragma once
// The stand-in of the pen vendor's USB SDK: a scripted pen (or none, or two)
// that connects, reports its state, firmware and model, draws strokes, sends
// keys and board modes, leaves and arrives, and plays a firmware upgrade
// with progress, result and a restart. Every call and callback is journaled.
//
// Scenario (standins/kit/Scenario.h), member "pen":
//   {"pen": {"devices": [{"model": 32, "width": 2000, "height": 1500,
//                         "firmware": [2, 1, 20, 0], "state": [0, 80, 3, 50]}],
//            "upgrade": {"everyMs": 10, "step": 25, "result": 0, "rebootMs": 50,
//                        "refuse": {"mcu": 1, "ble": 0}}},
//    "calls": {"Open": {"result": -1}, "Upgrade": {"result": 1}, "GetDeviceExtra": {"result": 1}},
//    "timeline": [{"at": 0, "after": "SetDeviceMode", "event": "stroke", "everyMs": 5,
//                  "points": [[x, y, pressure, status], ...]}, ...]}
// "firmware" is the information block's first bytes (BLE minor, BLE major,
// MCU minor, MCU major); "state" the state record's (state, battery, notes,
// note percent). A non-zero "result" of a call makes it fail; "refuse" makes
// the first that many Upgrade calls for the MCU or the BLE part fail.
// Timeline anchors: "start" (the first handler registered), "join" (the first
// device opened), or the name of a call, e.g. "SetDeviceMode": the entries
// fire after each such call; with "when": {"mode": 1} only after the calls
// whose arguments hold those values. Events: "stroke" and "rawStroke"
// (points), "sequence" ("count" pen-down points at x = "first", "first" + 1,
// ..., y = "y", fired at once; one journal note), "key" ("key"),
// "deviceMode" ("mode"), "removed", "arrived" ("device"), "state" ("state"),
// "error" ("code").
//
// Threads: calls from any thread; callbacks from the stand-in's own timeline
// thread, never from inside a call. DestroyInstance joins that thread.
#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "dova-addon/sdk/RobotUsbWrapper.h"
#include "standins/kit/Journal.h"
#include "standins/kit/Scenario.h"
#include "standins/kit/Timeline.h"

namespace zarn::standin {

class RobotStandInPen final : public robot::IRobotUsb {
 public:
  RobotStandInPen();
  ~RobotStandInPen();
  RobotStandInPen(const RobotStandInPen&) = delete;
  RobotStandInPen& operator=(const RobotStandInPen&) = delete;

  void SetEventHandler(int model, robot::IRobotEventHandler* handler) override;
  void Unused1() override {}
  int Open() override;
  void Close() override;
  bool IsConnected() override;
  void SendCommand(int code) override;
  bool Upgrade(const char* mcu_file, const char* ble_file, int model) override;
  void Unused7() override {}
  int GetDeviceCount() override;
  void Unused9() override {}
  bool GetDeviceExtra(int index, uint8_t* extra) override;
  bool GetDeviceDescription(int index, uint8_t* description) override;
  void Unused12() override {}
  void Unused13() override {}
  void Unused14() override {}
  void Unused15() override {}
  void Unused16() override {}
  void Unused17() override {}
  void SetReportFlag(int flag) override;
  int GetDeviceWidth() override;
  int GetDeviceHeight() override;
  void Unused21() override {}
  void Unused22() override {}
  void SetScale(float scale) override;
  void SetDrawArea(int width, int height) override;
  void Unused25() override {}
  void SetOption26(int value) override;
  void SetOption27(int value) override;
  void Unused28() override {}
  void Unused29() override {}
  void Unused30() override {}
  void Unused31() override {}
  void Unused32() override {}
  void Unused33() override {}
  void Unused34() override {}
  void Unused35() override {}
  void Unused36() override {}
  void Unused37() override {}
  void Unused38() override {}
  void Unused39() override {}
  void Unused40() override {}
  void Unused41() override {}
  void Unused42() override {}
  void Unused43() override {}
  void SetDeviceMode(int mode) override;
  void EnableAltMode(int enable) override;

 private:
  struct Device {
    uint32_t model = 0;
    int width = 0;
    int height = 0;
    std::array<uint8_t, robot::kDeviceInfoSize> firmware{};
    std::array<uint8_t, robot::kDeviceStateSize> state{};
  };
  static Device ReadDevice(const nlohmann::json& entry);

  // Journals the call; the scenario's result for it (0 when none).
  int Call(const std::string& name, const nlohmann::json& args, const nlohmann::json& result = nullptr);
  // Schedules the timeline entries anchored at that word whose "when" the call's arguments match.
  void Schedule(const std::string& anchor, const nlohmann::json& call_args = nlohmann::json::object());
  void OnEvent(const nlohmann::json& entry);
  void Stroke(const nlohmann::json& points, int64_t every_ms, bool raw);
  // Journals a callback and runs it on the handler (timeline thread).
  template <typename F>
  void Fire(const char* name, const nlohmann::json& args, F call);
  void FireState();
  bool CurrentDevice(Device* device);

  Scenario scenario_;
  Journal journal_;
  Timeline events_{"robot-pen"};
  std::mutex lock_;  // guards the fields below
  robot::IRobotEventHandler* handler_ = nullptr;
  std::vector<Device> devices_;
  bool connected_ = false;
  bool started_ = false;
  bool opened_once_ = false;
  int mcu_refusals_ = 0;
  int ble_refusals_ = 0;
};

}  // namespace zarn::standin
