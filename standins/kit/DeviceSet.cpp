#include "standins/kit/DeviceSet.h"

#include "standins/kit/Scenario.h"

namespace zarn::standin {

DeviceSet::DeviceSet(const nlohmann::json& devices) {
  static const char* const kWords[] = {"camera", "microphone", "speaker"};
  for (int k = 0; k < 3; ++k) {
    if (!devices.is_object() || !devices.contains(kWords[k]) || !devices[kWords[k]].is_array()) continue;
    for (const auto& d : devices[kWords[k]]) {
      Device device{EntryText(d, "name", ""), EntryText(d, "id", "")};
      if (!device.id.empty()) kinds_[k].devices.push_back(device);
    }
    if (!kinds_[k].devices.empty()) kinds_[k].current = kinds_[k].devices.front().id;
  }
}

bool DeviceSet::KindFromWord(const std::string& word, DeviceKind* kind) {
  if (word == "camera")
    *kind = DeviceKind::kCamera;
  else if (word == "microphone")
    *kind = DeviceKind::kMicrophone;
  else if (word == "speaker")
    *kind = DeviceKind::kSpeaker;
  else
    return false;
  return true;
}

std::vector<Device> DeviceSet::List(DeviceKind kind) {
  std::lock_guard<std::mutex> lock(lock_);
  return Of(kind).devices;
}

std::string DeviceSet::Current(DeviceKind kind) {
  std::lock_guard<std::mutex> lock(lock_);
  return Of(kind).current;
}

bool DeviceSet::Select(DeviceKind kind, const std::string& id) {
  std::lock_guard<std::mutex> lock(lock_);
  for (const Device& d : Of(kind).devices) {
    if (d.id == id) {
      Of(kind).current = id;
      return true;
    }
  }
  return false;
}

bool DeviceSet::Apply(const nlohmann::json& entry, DeviceKind* kind, std::string* id) {
  std::string event = EntryText(entry, "event", "");
  if (event != "deviceAdded" && event != "deviceRemoved") return false;
  if (!KindFromWord(EntryText(entry, "kind", ""), kind)) return false;
  *id = EntryText(entry, "id", "");
  std::lock_guard<std::mutex> lock(lock_);
  Kind& k = Of(*kind);
  for (auto it = k.devices.begin(); it != k.devices.end();) {
    if (it->id == *id)
      it = k.devices.erase(it);
    else
      ++it;
  }
  if (event == "deviceAdded") k.devices.push_back({EntryText(entry, "name", ""), *id});
  bool current_listed = false;
  for (const Device& d : k.devices) current_listed |= d.id == k.current;
  if (!current_listed) k.current = k.devices.empty() ? std::string() : k.devices.front().id;
  return true;
}

}  // namespace zarn::standin
