#pragma once
// The only caller of the pen SDK: each operation fetches the SDK object and
// calls one or a few of its slots. Destroying the wrapper releases the SDK
// (DestroyInstance), which ends its callbacks.
//
// Threads: the engine's task thread; the size reads also from the SDK's
// callback thread.
#include <array>
#include <cstdint>
#include <string>

#include "dova-addon/sdk/RobotUsbWrapper.h"

namespace zarn::dova {

// The SDK's device description followed by the model number.
struct DeviceRecord {
  std::array<uint8_t, robot::kDeviceDescriptionSize> description{};
  uint32_t model = 0;
};

// Commands sent with SendCommand.
constexpr int kCommandStopUpgrade = 8;
constexpr int kCommandQueryState = 9;
constexpr int kCommandDongleClose = 13;

class RobotSdk {
 public:
  // Registers the handler for device 0.
  explicit RobotSdk(robot::IRobotEventHandler* handler);
  ~RobotSdk();
  RobotSdk(const RobotSdk&) = delete;
  RobotSdk& operator=(const RobotSdk&) = delete;

  int GetDeviceCount();
  // All zero when the SDK refuses either block.
  DeviceRecord GetDeviceInfo(int index);
  bool IsConnected();
  bool Connect(const DeviceRecord& record);
  void Disconnect();
  void SendCommand(int code);
  int GetDeviceWidth();
  int GetDeviceHeight();
  void SetDrawArea(int width, int height);
  void SetReportFlag(int flag);
  void EnableAltMode();
  void SetBoardMode(int mode);
  bool Upgrade(const std::string& mcu_file, const std::string& ble_file, uint32_t model);

 private:
  robot::IRobotEventHandler* handler_;
};

}  // namespace zarn::dova
