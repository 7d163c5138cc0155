#pragma once
// The device tester's answer to a device request: the kinds asked for and,
// for a listing, the listed devices.
#include <vector>

#include <nlohmann/json.hpp>

#include "system-detect/detection_tool/DeviceRequest.h"

namespace zarn::detect {

struct DeviceLists {
  std::vector<DeviceEntry> speakers;
  std::vector<DeviceEntry> microphones;
  std::vector<DeviceEntry> cameras;
};

// "DeviceType", "DetectType", ("volume", "state" for a volume read), "deviceList":
// one object per listed device ("deviceNum", "device", and "devType" when all
// kinds were listed), or null.
nlohmann::json BuildDeviceList(const DeviceRequest& request, const DeviceLists& lists, int last_volume, bool last_mute);

}  // namespace zarn::detect
