#pragma once
// The devices a stand-in SDK offers: cameras, microphones and speakers in the
// scenario's order, the one in use of each kind (the first until one is set;
// the first left when the one in use goes away), and devices that appear or
// vanish on the scenario's cue:
//   {"event": "deviceAdded",   "kind": "camera", "name": "...", "id": "..."}
//   {"event": "deviceRemoved", "kind": "microphone", "id": "..."}
//
// Threads: any; one lock.
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace zarn::standin {

enum class DeviceKind { kCamera = 0, kMicrophone = 1, kSpeaker = 2 };

struct Device {
  std::string name;
  std::string id;
};

class DeviceSet {
 public:
  // devices: {"camera": [...], "microphone": [...], "speaker": [...]} of {"name", "id"}.
  explicit DeviceSet(const nlohmann::json& devices);

  // "camera", "microphone", "speaker".
  static bool KindFromWord(const std::string& word, DeviceKind* kind);

  std::vector<Device> List(DeviceKind kind);
  // The id in use; empty when the kind has no device.
  std::string Current(DeviceKind kind);
  // False when no device of the kind has that id.
  bool Select(DeviceKind kind, const std::string& id);
  // Applies a "deviceAdded" or "deviceRemoved" entry; false for anything else.
  bool Apply(const nlohmann::json& entry, DeviceKind* kind, std::string* id);

 private:
  struct Kind {
    std::vector<Device> devices;
    std::string current;
  };
  Kind& Of(DeviceKind kind) { return kinds_[static_cast<int>(kind)]; }

  std::mutex lock_;
  Kind kinds_[3];
};

}  // namespace zarn::standin
