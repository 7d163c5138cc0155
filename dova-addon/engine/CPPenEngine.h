#pragma once
// The pen engine: opens the pen through the SDK, turns SDK events into host
// events and pen points into canvas positions, applies the host's canvas,
// board-mode and note-status requests, and upgrades the pen's firmware.
//
// Threads: requests, open and close run as tasks on the engine's task thread
// (owned; drained and joined by the destructor). SDK events arrive on the
// SDK's callback thread. The state both share is guarded by lock_, which is
// never held while the SDK is called, so an SDK that calls back from inside a
// call cannot deadlock.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "dova-addon/engine/CPPenToJSEngine.h"
#include "dova-addon/engine/DOvaInterface.h"
#include "dova-addon/engine/RobotSdk.h"
#include "zarn-utils-tool-win-c/TaskThread.h"

namespace zarn::dova {

enum eDeviceMode : int { kMouseMode = 0, kHandMode = 1 };

class CPPenEngine {
 public:
  // Canvas rectangle before the host sets one.
  static constexpr int kDefaultCanvasX = 577;
  static constexpr int kDefaultCanvasY = 0;
  static constexpr int kDefaultCanvasWidth = 768;
  static constexpr int kDefaultCanvasHeight = 1334;
  static constexpr int kTopOffsetModel32 = 600;
  // Device states.
  static constexpr uint8_t kStateUpgradable = 4;
  static constexpr uint8_t kStateUpgradeBusy = 6;

  explicit CPPenEngine(CPPenToJSEngine& events);
  ~CPPenEngine();
  CPPenEngine(const CPPenEngine&) = delete;
  CPPenEngine& operator=(const CPPenEngine&) = delete;

  void PostTask(std::function<void()> task);
  void OpenRobot();
  void CloseRobot();
  // One host request: {"setcanvas":...}, {"upgrade":...}, {"boardModel":...} or {"nodeStatus":...}.
  void RecvInfoFromNodeJs(const nlohmann::json& request);

  void OnRobotCmd(int code, const void* payload, int size);

  // Firmware file checks.
  static bool FindFirmwareFile(const std::string& path);
  static bool CheckFileMd5(const std::string& path, const std::string& digest);
  static std::string FileMd5(const std::string& path);  // 32 lowercase hex digits; empty when unreadable
  static bool IsNeedUpdateByFileName(const std::string& path, int major, int minor);

 private:
  struct UpgradeInfo {
    int state = 0;  // 1 needed, 4 digest mismatch
    int confirmed = 0;
    int running = 0;
    int mcu_needed = 0;
    int ble_needed = 0;
    std::string mcu_file;
    std::string ble_file;
    int stage = 0;
    int mcu_done = 0;
    int ble_done = 0;
  };

  void SetEventMode(const nlohmann::json& request);
  void SetCanvas(const DeviceRecord& record);
  void QueryNodeStatus(const nlohmann::json& request);
  void SetBoardMode(eDeviceMode mode);
  void OnDeviceState(const uint8_t* payload);
  void OnDeviceInfo(const uint8_t* payload);
  void OnDeviceChanged(const uint8_t* payload);
  void OnPoints(const void* payload, int size, bool filtered);
  // False when the point lies outside the pad's writing area. Under lock_.
  bool ConvertPoint(float x, float y, int mode, int device_width, int device_height, float* out_x, float* out_y);
  void HoldRecord(const DeviceRecord& record);
  void ClearUpgradeInfo();

  // Firmware upgrade.
  void OnUpgradeCommand(const nlohmann::json& request);
  bool OnUpgradeRequest(const nlohmann::json& upgrade);
  std::string CheckUpgradeFile(const std::string& path, const std::string& part, const std::string& prefix,
                               const std::string& digest, int major, int minor, int* needed, int* error);
  // A confirmed upgrade as found under lock_, with the part claimed for
  // flashing (running set in the same step, so no other caller can claim one).
  struct FlashPlan {
    bool pending = false;  // confirmed, and the check found something to flash
    int part = 0;          // stage claimed; 0: none can start now
    std::string mcu_file;
    std::string ble_file;
    uint32_t model = 0;
    uint8_t device_state = 0;
    int prior_stage = 0;  // the stage before the claim
  };
  // Under lock_, with no part running.
  FlashPlan ClaimNextPartLocked();
  // Under lock_: undoes the claim of a part the SDK would not start.
  void ReleaseRefusedPartLocked(const FlashPlan& plan);
  // Flashes the claimed part, or tells the host that none can start.
  bool UpgradeFirmware(const FlashPlan& plan);
  void OnDeviceReboot();

  CPPenToJSEngine& events_;
  utils::TaskThread tasks_;
  std::unique_ptr<DOvaInterface> handler_;
  std::unique_ptr<RobotSdk> sdk_;

  std::mutex lock_;  // guards the fields below
  bool open_requested_ = false;
  DeviceRecord record_;
  std::array<uint8_t, robot::kDeviceInfoSize> info_{};
  int canvas_x_ = kDefaultCanvasX;
  int canvas_y_ = kDefaultCanvasY;
  int canvas_width_ = kDefaultCanvasWidth;
  int canvas_height_ = kDefaultCanvasHeight;
  bool have_last_ = false;
  float last_x_ = 0;
  float last_y_ = 0;
  int top_offset_ = kTopOffsetModel32;
  int event_mode_ = 0;
  bool info_sent_ = false;
  uint8_t device_state_ = 0;
  bool opened_ = false;
  UpgradeInfo upgrade_;
};

}  // namespace zarn::dova
