#pragma once
// Pen events as JSON: device, key and upgrade events go to the host as
// notifications, in the order produced, from a send thread of their own; pen
// positions go to the position pipes as one line each.
//
// Threads: senders are called from the window's thread, the engine's task
// thread and the SDK's callback thread; the send thread (owned, started by
// the constructor, drained and joined by the destructor) hands notifications
// to the host sink. SendPenStatus runs on the caller's thread and is the only
// user of the point counter (the SDK delivers points one at a time).
#include <cstdint>
#include <functional>
#include <string>

#include "dova-addon/engine/DOvaInterface.h"
#include "zarn-utils-tool-win-c/TaskThread.h"

namespace zarn::dova {

class CPPenToJSEngine {
 public:
  using Sink = std::function<void(const std::string& text)>;

  // notify: one JSON text to the host; position: one JSON text to the position pipes.
  CPPenToJSEngine(Sink notify, Sink position);
  ~CPPenToJSEngine();
  CPPenToJSEngine(const CPPenToJSEngine&) = delete;
  CPPenToJSEngine& operator=(const CPPenToJSEngine&) = delete;

  // The program's instance: the host link and the position pipes.
  static CPPenToJSEngine& Instance();

  void SendDevError(int code);
  void SendDeviceState();
  void SendDevChange(const void* record);  // the 8-byte device-change record
  void SendDeviceInfo(const uint8_t* block, const std::string& model_name, bool connected);
  void SendFirmwareInfo(const uint8_t* block, uint32_t model);
  void SendFeatures();
  void SendProcessStart();
  void SendNodeStatus(const uint8_t* state);
  void SendDeviceModel(int mode);
  void SendKeyEvent(int key);
  void SendUpgradeProgress(int progress);
  void SendIsNeedUpgrade(int action, int mcu, int ble);
  void SendStartUpgrade(int started);
  void SendUpgradeResult(int result);
  void SendRebootInfo(int mcu, int ble);
  void SendPenStatus(const PenPoint& point, float x, float y, bool filtered);

  // "12.50" (filtered) or "12" (raw) from 12.5.
  static std::string CoordinateText(float value, bool filtered);

 private:
  void Post(const std::string& log_name, const std::string& json);

  Sink notify_;
  Sink position_;
  uint64_t point_count_ = 0;
  utils::TaskThread send_thread_;
};

}  // namespace zarn::dova
