#pragma once
// "detectDevices": lists devices of one kind, or of all kinds when none is named.
#include <cstdint>
#include <string>

#include "system-detect/detection_tool/DeviceRequest.h"
#include "system-detect/detection_tool/IMessageBase.h"

namespace zarn::detect {

class CDetectDevicesInfo : public IMessageBase {
 public:
  CDetectDevicesInfo();
  bool Parse(const nlohmann::json& request) override;
  bool Execute() override;
  nlohmann::json GetResult() override;

 private:
  DeviceRequest request_;
  nlohmann::json result_;
};

}  // namespace zarn::detect
