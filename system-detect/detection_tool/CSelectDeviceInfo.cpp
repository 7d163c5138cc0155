#include "system-detect/detection_tool/CSelectDeviceInfo.h"

#include "system-detect/detection_tool/DetectFolders.h"
#include "system-detect/detection_tool/SetSelectDev.h"

namespace zarn::detect {

CSelectDeviceInfo::CSelectDeviceInfo() : IMessageBase("selDevices") {}

bool CSelectDeviceInfo::Parse(const nlohmann::json& request) {
  request_ = request;
  return true;
}

bool CSelectDeviceInfo::Execute() {
  SetSelectDev store(DetectDbPath());
  result_ = {{"flag", store.ApplyAll(request_)}};
  return true;
}

nlohmann::json CSelectDeviceInfo::GetResult() { return result_; }

}  // namespace zarn::detect
