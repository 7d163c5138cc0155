#include "system-detect/detection_tool/InterimDeviceTester.h"

namespace zarn::detect {

void InterimDeviceTester::Operate(const DeviceRequest& request, nlohmann::json& result) {
  result = BuildDeviceList(request, DeviceLists(), 0, false);
}

DeviceEntry InterimDeviceTester::FindDevice(int, int) { return DeviceEntry(); }

}  // namespace zarn::detect
