#pragma once
// What the device commands ask of the device tester, and the devices it lists.
// Texts are UTF-8.
#include <string>

namespace zarn::detect {

enum DeviceKind : int { kSpeaker = 0, kMicrophone = 1, kCamera = 2, kAllKinds = 4 };
enum DeviceOperation : int { kList = 0, kStartTest = 1, kStopTest = 2, kReadVolume = 3, kSetVolume = 4 };

struct DeviceRequest {
  int device_type = kMicrophone;  // other values than 0..2: all kinds
  int operation = kList;
  std::string name;
  int device_index = 0;
  int volume = 0;
  bool state = false;
};

struct DeviceEntry {
  std::string id;  // audio: the DirectSound GUID text; camera: its moniker name
  std::string name;
  int index = -1;  // audio: the wave device id; camera: its place in the camera list
};

}  // namespace zarn::detect
