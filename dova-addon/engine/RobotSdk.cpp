/*
 * Passes the engine's calls to the SDK object returned by GetInstance, which is fetched again for
 * every operation. The constructor registers the handler for device 0, and the destructor releases
 * the SDK through DestroyInstance. Connect registers the handler again under the device's model
 * before applying its settings and opening.
 */
#include "dova-addon/engine/RobotSdk.h"

#include <cstring>

namespace zarn::dova {

namespace {
// Every Connect passes this value to SetScale.
constexpr float kScale = 2.0f;
}

RobotSdk::RobotSdk(robot::IRobotEventHandler* handler) : handler_(handler) {
  GetInstance()->SetEventHandler(0, handler_);
}

RobotSdk::~RobotSdk() { DestroyInstance(); }

int RobotSdk::GetDeviceCount() { return GetInstance()->GetDeviceCount(); }

DeviceRecord RobotSdk::GetDeviceInfo(int index) {
  DeviceRecord record;
  uint8_t extra[robot::kDeviceExtraSize] = {};
  robot::IRobotUsb* sdk = GetInstance();
  // Both blocks must be read. If either is refused, the result is an all-zero record, with model
  // 0.
  if (!sdk->GetDeviceDescription(index, record.description.data()) || !sdk->GetDeviceExtra(index, extra))
    return DeviceRecord{};
  // The model number is stored in bytes 260-263 of the extra block; memcpy reads it without
  // needing alignment.
  std::memcpy(&record.model, extra + robot::kModelOffsetInExtra, sizeof(record.model));
  return record;
}

bool RobotSdk::IsConnected() { return GetInstance()->IsConnected(); }

bool RobotSdk::Connect(const DeviceRecord& record) {
  robot::IRobotUsb* sdk = GetInstance();
  // The handler is registered under the device's model before the settings are applied and Open is
  // called. Open returns 0 on success.
  sdk->SetEventHandler(static_cast<int>(record.model), handler_);
  sdk->SetScale(kScale);
  sdk->SetOption26(1);
  sdk->SetOption27(1);
  return sdk->Open() == 0;
}

void RobotSdk::Disconnect() { GetInstance()->Close(); }
void RobotSdk::SendCommand(int code) { GetInstance()->SendCommand(code); }
int RobotSdk::GetDeviceWidth() { return GetInstance()->GetDeviceWidth(); }
int RobotSdk::GetDeviceHeight() { return GetInstance()->GetDeviceHeight(); }
void RobotSdk::SetDrawArea(int width, int height) { GetInstance()->SetDrawArea(width, height); }
void RobotSdk::SetReportFlag(int flag) { GetInstance()->SetReportFlag(flag); }
void RobotSdk::EnableAltMode() { GetInstance()->EnableAltMode(1); }
void RobotSdk::SetBoardMode(int mode) { GetInstance()->SetDeviceMode(mode); }

bool RobotSdk::Upgrade(const std::string& mcu_file, const std::string& ble_file, uint32_t model) {
  // The model number is passed to the SDK as an int.
  return GetInstance()->Upgrade(mcu_file.c_str(), ble_file.c_str(), static_cast<int>(model));
}

}  // namespace zarn::dova
