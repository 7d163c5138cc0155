#pragma once
// A device as the engines and the local store pass it around.
#include <string>

struct QDeviceInfo {
  std::string name;
  std::string id;  // the GUID part of the device's identifier
};

// Device kinds, one bit each; the values are stored in the local store.
enum QDeviceType : int { kDeviceSpeaker = 1, kDeviceMic = 2, kDeviceCamera = 4 };

// The type word the store keeps ("speaker", "mic", "camera"); null for any other number.
inline const char* DeviceTypeName(int type) {
  switch (type) {
    case kDeviceSpeaker: return "speaker";
    case kDeviceMic: return "mic";
    case kDeviceCamera: return "camera";
    default: return nullptr;
  }
}
