// TernEngine: device choice, camera selection and devices that come and go.
// All of it runs on the engine's task thread.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "Util/AppFolders.h"
#include "Util/DeviceNameFilter.h"
#include "Util/DeviceSQLiteWrapper.h"
#include "Util/LogLine.h"
#include "VideoEngine/CaptureReleasedEvent.h"
#include "VideoEngine/RoomContext.h"
#include "VideoEngine/Tern/TernEngine.h"

namespace zarn {

namespace sdk = TernMediaSdk;

namespace {

// This is the most device records read from the store for one kind.
constexpr int kStoredDevices = 8;

// PickDevice uses this for case-insensitive id matching.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return text;
}

// The SDK's texts are fixed buffers: never read past them.
std::string Text(const char* buffer) { return std::string(buffer, strnlen(buffer, sdk::kDeviceTextSize)); }

}  // namespace

// An unknown kind gives an empty list. Indexes the getter fails to fill are skipped, so list
// positions need not equal SDK indexes.
std::vector<sdk::DeviceInfo> TernEngine::ListDevices(int kind) {
  std::vector<sdk::DeviceInfo> devices;
  int count = 0;
  bool (*get)(int32_t, sdk::DeviceInfo*) = nullptr;
  switch (kind) {
    case kDeviceSpeaker:
      count = sdk::GetSpeakerDeviceCount();
      get = sdk::GetSpeakerDevice;
      break;
    case kDeviceMic:
      count = sdk::GetMicrophoneCount();
      get = sdk::GetMicrophone;
      break;
    case kDeviceCamera:
      count = sdk::GetCameraDeviceCount();
      get = sdk::GetCameraDevice;
      break;
    default: return devices;
  }
  for (int i = 0; i < count; ++i) {
    sdk::DeviceInfo device{};
    if (get(i, &device)) devices.push_back(device);
  }
  return devices;
}

// The result is empty unless device detection is on for this kind. count goes in as the buffer
// size and comes back as the number found; it is clamped again so no more than 8 records are ever
// copied.
std::vector<QDeviceInfo> TernEngine::StoredDevices(int kind) {
  std::vector<QDeviceInfo> devices;
  if (!CRoomContext::GetInstance().IsDetectDevice(static_cast<uint64_t>(kind))) return devices;
  QDeviceInfo records[kStoredDevices];
  int count = kStoredDevices;
  std::string text;
  DeviceSQLiteWrapper store(GetLocalStoreDbPath());
  if (!store.QueryByType(kind, records, count, text)) return devices;
  devices.assign(records, records + std::min(count, kStoredDevices));
  return devices;
}

// With preferred names {"A","B"} and both cameras present, B's id wins, since later matches
// overwrite earlier ones. A stored camera needs an equal id ignoring case and is returned as
// listed. Microphones and speakers must pass the usable-name check, then match when the stored id
// is part of a device id; the id comes back lowercased, so stored "abc" finds "X-ABC-1" as
// "x-abc-1". flagged holds the last flagged device.
std::string TernEngine::PickDevice(int kind, const std::vector<sdk::DeviceInfo>& devices,
                                   const std::vector<std::string>& preferred, const std::vector<QDeviceInfo>& stored) {
  std::string flagged;
  for (const sdk::DeviceInfo& device : devices)
    if (device.flag) flagged = Text(device.id);

  if (kind == kDeviceCamera) {
    std::string chosen;
    for (const std::string& name : preferred)
      for (const sdk::DeviceInfo& device : devices)
        if (Text(device.name) == name) chosen = Text(device.id);
    if (!chosen.empty()) return chosen;
  }

  for (const QDeviceInfo& entry : stored) {
    if (kind == kDeviceSpeaker && !IsUsableSpeakerName(entry.name)) continue;
    if (kind == kDeviceMic && !IsUsableMicName(entry.name)) continue;
    for (const sdk::DeviceInfo& device : devices) {
      const std::string id = Text(device.id);
      if (kind == kDeviceCamera) {
        if (Lower(id) == Lower(entry.id)) return id;
      } else if (Lower(id).find(Lower(entry.id)) != std::string::npos) {
        return Lower(id);
      }
    }
  }
  if (!flagged.empty()) return flagged;
  return devices.empty() ? std::string() : Text(devices.front().id);
}

// The names are copied under the slot lock so the lock is not held across the SDK and store calls.
std::string TernEngine::ChooseDevice(int kind) {
  std::vector<std::string> preferred;
  if (kind == kDeviceCamera) {
    std::lock_guard<std::mutex> lock(slot_lock_);
    preferred = preferred_cameras_;
  }
  return PickDevice(kind, ListDevices(kind), preferred, StoredDevices(kind));
}

// An empty id sets the release event, so wait never blocks in that case. Size, frame rate and
// bitrate are applied again with each selection. camera_id_ records the choice even when empty,
// and Push and cbDeviceState check it.
void TernEngine::SelectCamera(const std::string& camera_id, bool wait) {
  if (!capture_) return;
  if (camera_id.empty()) SetEvent(CaptureReleasedEvent());
  if (wait) WaitForSingleObject(CaptureReleasedEvent(), kCaptureReleaseWaitMs);
  capture_->SelectCamera(camera_id.c_str());
  capture_->SetCaptureSize(kCaptureWidth, kCaptureHeight, kCaptureFps);
  capture_->SetEncodeSize(kCaptureWidth, kCaptureHeight, kCaptureFps);
  capture_->SetBitrate(kBitrate);
  capture_->ApplyCamera(0);
  camera_id_ = camera_id;
}

void TernEngine::ChooseMicrophone() {
  mic_id_ = ChooseDevice(kDeviceMic);
  if (capture_) capture_->SelectMicrophone(mic_id_.c_str());
}

// The speaker is set on the SDK as a whole, not on the capture.
void TernEngine::ChooseSpeaker() {
  speaker_id_ = ChooseDevice(kDeviceSpeaker);
  sdk::SetSpeakerDevice(speaker_id_.c_str());
}

// The device is copied by value into the posted task, which runs later on the task thread.
void TernEngine::OnDeviceState(sdk::DeviceInfo device, sdk::DeviceState state) {
  PostTask([this, device, state] { cbDeviceState(device, state); });
}

// A removal triggers a new choice only when the device in use is gone and its kind is being
// pushed. An addition triggers one when a different device arrives, and PickDevice may then choose
// it. Speakers are re-chosen regardless of the push option.
void TernEngine::cbDeviceState(const sdk::DeviceInfo& device, int state) {
  if (!started_) return;
  const PushStreamOption push = CRoomContext::GetInstance().GetPushStream();
  const std::string id = Text(device.id);
  const std::string name = Text(device.name);
  if (state == sdk::kDeviceRemoved) {
    switch (device.type) {
      case sdk::kCamera:
        if (id == camera_id_ && push.video) SelectCamera(ChooseDevice(kDeviceCamera), false);
        ZARN_LOG(LogLevel::Info) << "remove camera device,name:" << name << ",guid:" << id;
        break;
      case sdk::kMicrophone:
        if (id == mic_id_ && push.audio) ChooseMicrophone();
        ZARN_LOG(LogLevel::Info) << "remove mic device,name:" << name << ",guid:" << id;
        break;
      case sdk::kSpeaker:
        if (id == speaker_id_) ChooseSpeaker();
        ZARN_LOG(LogLevel::Info) << "remove speaker device,name:" << name << ",guid:" << id;
        break;
      default: break;
    }
  } else if (state == sdk::kDeviceAdded) {
    switch (device.type) {
      case sdk::kCamera:
        if (id != camera_id_ && push.video) {
          SelectCamera(ChooseDevice(kDeviceCamera), false);
          // If there is still no camera after an addition while video is wanted, it is reported as
          // a camera failure.
          if (camera_id_.empty()) ReportCameraFailed(CRoomContext::GetInstance().GetUserId(false));
        }
        ZARN_LOG(LogLevel::Info) << "add camera device,name:" << name << ",guid:" << id;
        break;
      case sdk::kMicrophone:
        if (id != mic_id_ && push.audio) ChooseMicrophone();
        ZARN_LOG(LogLevel::Info) << "add mic device,name:" << name << ",guid:" << id;
        break;
      case sdk::kSpeaker:
        if (id != speaker_id_) ChooseSpeaker();
        ZARN_LOG(LogLevel::Info) << "add speaker device,name:" << name << ",guid:" << id;
        break;
      default: break;
    }
  }
}

}  // namespace zarn
