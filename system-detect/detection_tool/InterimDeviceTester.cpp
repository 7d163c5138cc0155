/*
 * Answers every device request with empty device lists, volume 0 and unmuted, and finds no device
 * (index -1).
 */
#include "system-detect/detection_tool/InterimDeviceTester.h"

namespace zarn::detect {

bool InterimDeviceTester::Operate(const DeviceRequest& request, nlohmann::json& result) {
  result = BuildDeviceList(request, DeviceLists(), 0, false);
  return true;
}

DeviceEntry InterimDeviceTester::FindDevice(int, int) { return DeviceEntry(); }

}  // namespace zarn::detect
