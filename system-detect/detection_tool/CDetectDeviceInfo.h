#pragma once
// "oprdevice": a device operation; a title names the host window the camera preview follows.
#include <windows.h>

#include <cstdint>
#include <string>

#include "system-detect/detection_tool/DeviceRequest.h"
#include "system-detect/detection_tool/IMessageBase.h"

namespace zarn::detect {

class CDetectDeviceInfo : public IMessageBase {
 public:
  CDetectDeviceInfo();
  bool Parse(const nlohmann::json& request) override;
  bool Execute() override;
  nlohmann::json GetResult() override;

 private:
  DeviceRequest request_;
  RECT target_ = {};
  std::wstring title_;
  nlohmann::json result_;
};

}  // namespace zarn::detect
