#include "system-detect/detection_tool/CDetectDevicesInfo.h"

#include "system-detect/detection_tool/DetectServices.h"
#include "system-detect/detection_tool/RequestReading.h"

namespace zarn::detect {

CDetectDevicesInfo::CDetectDevicesInfo() : IMessageBase("detectDevices") {}

bool CDetectDevicesInfo::Parse(const nlohmann::json& request) {
  // A named kind is listed alone (0 is the speakers); without one, all kinds.
  request_.device_type = static_cast<int>(IntOr(request, "devicetype", kAllKinds));
  request_.operation = static_cast<int>(IntOr(request, "opratetype", kList));
  request_.name = TextOr(request, "devicename", std::string());
  return true;
}

bool CDetectDevicesInfo::Execute() { return DetectServices::Devices().Operate(request_, result_); }

nlohmann::json CDetectDevicesInfo::GetResult() { return result_; }

}  // namespace zarn::detect
