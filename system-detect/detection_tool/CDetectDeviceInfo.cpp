#include "system-detect/detection_tool/CDetectDeviceInfo.h"

#include "system-detect/detection_tool/DetectServices.h"
#include "system-detect/detection_tool/PreviewMessages.h"
#include "system-detect/detection_tool/RequestReading.h"
#include "zarn-utils-tool-win-c/TextTools.h"

namespace zarn::detect {

CDetectDeviceInfo::CDetectDeviceInfo() : IMessageBase("oprdevice") {}

bool CDetectDeviceInfo::Parse(const nlohmann::json& request) {
  if (!Has(request, "opratetype")) return false;
  request_.operation = static_cast<int>(IntOf(request.at("opratetype")));
  request_.device_type = static_cast<int>(IntOr(request, "devicetype", kMicrophone));
  request_.device_index = static_cast<int>(IntOr(request, "deviceindex", 0));
  request_.volume = static_cast<int>(IntOr(request, "volume", 0));
  request_.state = IntOr(request, "state", 0) == 1;
  target_.left = static_cast<LONG>(IntOr(request, "cx", 0));
  target_.top = static_cast<LONG>(IntOr(request, "cy", 0));
  int64_t width = IntOr(request, "cwidth", 0);
  int64_t height = IntOr(request, "cheight", 0);
  target_.right = static_cast<LONG>(target_.left + (width != 0 ? width : 220));
  target_.bottom = static_cast<LONG>(target_.top + (height != 0 ? height : 166));
  title_ = utils::Utf8ToWide(TextOr(request, "title", std::string()));
  return true;
}

bool CDetectDeviceInfo::Execute() {
  IDeviceTester& devices = DetectServices::Devices();
  HWND preview = devices.PreviewWindow();
  if (!title_.empty() && preview)
    SendMessageW(preview, kPreviewTarget, reinterpret_cast<WPARAM>(title_.c_str()), reinterpret_cast<LPARAM>(&target_));
  return devices.Operate(request_, result_);
}

nlohmann::json CDetectDeviceInfo::GetResult() { return result_; }

}  // namespace zarn::detect
