/*
 * Turns a device request and the listed devices into the tester's JSON answer: a header naming the
 * kind and operation, volume fields for a volume read, and a device list that is filled only for a
 * listing.
 */
#include "system-detect/detection_tool/DeviceListJson.h"

#include <string>

namespace zarn::detect {
namespace {

// Each entry's index becomes the text deviceNum; with_kind adds devType as the kind plus one, so a
// microphone (1) is tagged "2".
void Append(nlohmann::json& list, const std::vector<DeviceEntry>& devices, int kind, bool with_kind) {
  for (const DeviceEntry& d : devices) {
    nlohmann::json item = {{"deviceNum", std::to_string(d.index)}, {"device", d.name}};
    if (with_kind) item["devType"] = std::to_string(kind + 1);
    list.push_back(std::move(item));
  }
}

}  // namespace

nlohmann::json BuildDeviceList(const DeviceRequest& request, const DeviceLists& lists, int last_volume,
                               bool last_mute) {
  nlohmann::json result = nlohmann::json::object();
  switch (request.operation) {
    // Volume operations report DeviceType 3 whatever device_type the request held; a read also
    // carries last_volume as unsigned and the mute state as 1 or 0.
    case kReadVolume:
      result["DeviceType"] = 3;
      result["DetectType"] = 3;
      result["volume"] = static_cast<unsigned>(last_volume);
      result["state"] = last_mute ? 1 : 0;
      break;
    case kSetVolume:
      result["DeviceType"] = 3;
      result["DetectType"] = 4;
      break;
    default:
      result["DeviceType"] = request.device_type;
      result["DetectType"] = request.operation;
      break;
  }
  // Stays null unless the operation lists; push_back turns a null json into an array, so a listing
  // that finds no device still answers null.
  nlohmann::json list = nullptr;
  if (request.operation == kList) {
    switch (request.device_type) {
      case kSpeaker: Append(list, lists.speakers, kSpeaker, false); break;
      case kMicrophone: Append(list, lists.microphones, kMicrophone, false); break;
      case kCamera: Append(list, lists.cameras, kCamera, false); break;
      // Any other device_type, such as kAllKinds (4), lists microphones, then speakers, then
      // cameras, each tagged with its kind.
      default:
        Append(list, lists.microphones, kMicrophone, true);
        Append(list, lists.speakers, kSpeaker, true);
        Append(list, lists.cameras, kCamera, true);
        break;
    }
  }
  result["deviceList"] = list;
  return result;
}

}  // namespace zarn::detect
