// CAgoraEngine: the SDK's device lists, the choice of microphone, speaker and
// camera (keywords, then the devices the detection program stored), and the
// reaction to devices that change state. All on the task thread.
#include <cctype>
#include <regex>

#include "Util/AppFolders.h"
#include "Util/DeviceNameFilter.h"
#include "Util/DeviceSQLiteWrapper.h"
#include "Util/JsonLog.h"
#include "Util/LogLine.h"
#include "Util/WindowsVersion.h"
#include "VideoEngine/Agora/AgoraEngine.h"
#include "VideoEngine/RoomContext.h"

namespace zarn {

namespace rtc = agora::rtc;

namespace {

// At most this many stored records of one device type are read back by StoredDevices, because the
// record array is this size.
constexpr int kStoredDevices = 8;

std::string Upper(std::string text) {
  // Each byte is cast to unsigned char before toupper, so bytes above 127 reach it as valid values
  // and not as negative ones.
  for (char& c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return text;
}

// Matching ignores case, and an empty part is found in any text, so an empty stored id or name
// matches every device it is compared with.
bool Contains(const std::string& text, const std::string& part) {
  return Upper(text).find(Upper(part)) != std::string::npos;
}

// On Windows XP the system numbers devices of one name ("Mic (2)", "Mic 2"):
// the stored name is compared with the name without that number.
std::string XpBaseName(const std::string& name) {
  // Each pattern must match the whole name and the part kept has no blanks: "Mic (2)" and "Mic 2"
  // both become "Mic", while a name such as "USB Mic (2)" matches neither pattern and is returned
  // whole.
  static const std::regex numbered(R"((\S+)[ ]{0,}\(\d+\)$)");
  static const std::regex counted(R"((\S+)[ ]{0,}?\d+?$)");
  std::smatch m;
  if (std::regex_match(name, m, numbered)) return m[1].str();
  if (std::regex_match(name, m, counted)) return m[1].str();
  return name;
}

// A device that reaches any of these three states makes the state handlers below pick the
// microphone, speaker or camera again.
bool ChangedToUsable(int state) {
  return state == rtc::kDeviceStateActive || state == rtc::kDeviceStateDisabled || state == rtc::kDeviceStateUnplugged;
}

}  // namespace

// Keywords win over the stored devices: the first SDK device whose name contains the first keyword
// that matches anything is returned at once. Otherwise the result is the first SDK device matched
// to the first stored record that matches, following the order of the stored list.
std::string CAgoraEngine::PickDevice(int type, const std::vector<QDeviceInfo>& sdk_devices,
                                     const std::vector<QDeviceInfo>& stored, const std::vector<std::string>& keywords,
                                     bool windows_xp) {
  std::vector<std::string> stored_matches;
  for (const QDeviceInfo& s : stored) {
    for (const QDeviceInfo& d : sdk_devices) {
      // Cameras are matched on ids alone, the stored id containing the SDK's id, with no name
      // filter and no Windows XP handling.
      if (type == kDeviceCamera) {
        if (Contains(s.id, d.id)) stored_matches.push_back(d.id);
        continue;
      }
      // Microphones and speakers whose names fail the usable-name filter of their kind are never
      // picked from the stored list, though a keyword can still pick them.
      bool usable = type == kDeviceMic ? IsUsableMicName(d.name) : IsUsableSpeakerName(d.name);
      if (!usable) continue;
      // On Windows XP the system's numbering can change a device's id, so the name without its
      // number is compared with the stored name. Elsewhere the SDK's id must contain the stored
      // id.
      bool match = windows_xp ? Contains(XpBaseName(d.name), s.name) : Contains(d.id, s.id);
      if (match) stored_matches.push_back(d.id);
    }
  }
  // Example: keywords {"usb"} with SDK cameras "Integrated Camera" and "USB Cam" give the id of
  // "USB Cam", whatever the store holds.
  for (const std::string& keyword : keywords) {
    for (const QDeviceInfo& d : sdk_devices)
      if (Contains(d.name, keyword)) return d.id;
  }
  return stored_matches.empty() ? std::string() : stored_matches.front();
}

QDeviceInfo CAgoraEngine::FindDeviceById(const std::string& id, const std::vector<QDeviceInfo>& list) {
  // Ids are compared exactly and with case; the first equal entry wins.
  for (const QDeviceInfo& d : list)
    if (d.id == id) return d;
  return QDeviceInfo();
}

void CAgoraEngine::ParseVideoDevices(const nlohmann::json& options) {
  auto it = options.find("videoDevices");
  // When the option is absent or not an array, the previous keywords stay; an array replaces them
  // all, and its entries that are not texts are skipped.
  if (it == options.end() || !it->is_array()) return;
  camera_keywords_.clear();
  for (const nlohmann::json& keyword : *it)
    if (keyword.is_string()) camera_keywords_.push_back(keyword.get<std::string>());
}

// Queries a device manager the first time it is needed; it is kept until the SDK release.
template <typename Manager>
bool CAgoraEngine::EnsureManager(int id, Manager*& manager) {
  // Without an engine there is nothing to query, and the cached manager is left as it is.
  if (!engine_) return false;
  if (manager) return true;
  void* queried = nullptr;
  int result = engine_->queryInterface(id, &queried);
  // A failed query stores nothing, so the next call queries again.
  if (result != 0 || !queried) {
    ZARN_LOG(LogLevel::Error) << FormatJsonLogText(kJsonLogError, result, CodeText(result).c_str());
    return false;
  }
  manager = static_cast<Manager*>(queried);
  return true;
}

bool CAgoraEngine::EnsureAudioDeviceManager() { return EnsureManager(rtc::kAudioDeviceManagerId, audio_devices_); }

bool CAgoraEngine::EnsureVideoDeviceManager() { return EnsureManager(rtc::kVideoDeviceManagerId, video_devices_); }

bool CAgoraEngine::ListDevices(rtc::IDeviceCollection* collection, std::vector<QDeviceInfo>& list) {
  if (!collection) return false;
  // Entries the SDK fails to return are logged and skipped, so the list can be shorter than the
  // count.
  int count = collection->getCount();
  for (int i = 0; i < count; ++i) {
    char name[rtc::kMaxDeviceIdLength] = {};
    char id[rtc::kMaxDeviceIdLength] = {};
    int result = collection->getDevice(i, name, id);
    if (result != 0) {
      ZARN_LOG(LogLevel::Error) << FormatJsonLogText(kJsonLogError, result, CodeText(result).c_str());
      continue;
    }
    // A text the SDK did not end inside its buffer is cut at the buffer's end.
    name[sizeof(name) - 1] = '\0';
    id[sizeof(id) - 1] = '\0';
    list.push_back(QDeviceInfo{name, id});
  }
  // The collection is released once all entries are read, including entries that failed. A null
  // collection returns false before this line and leaves the list empty.
  collection->release();
  return true;
}

bool CAgoraEngine::ListRecordingDevices(std::vector<QDeviceInfo>& list) {
  list.clear();
  // The list is cleared first, so a failure leaves it empty and not holding the previous devices.
  return EnsureAudioDeviceManager() && ListDevices(audio_devices_->enumerateRecordingDevices(), list);
}

bool CAgoraEngine::ListPlaybackDevices(std::vector<QDeviceInfo>& list) {
  list.clear();
  return EnsureAudioDeviceManager() && ListDevices(audio_devices_->enumeratePlaybackDevices(), list);
}

bool CAgoraEngine::ListCameras(std::vector<QDeviceInfo>& list) {
  list.clear();
  return EnsureVideoDeviceManager() && ListDevices(video_devices_->enumerateVideoDevices(), list);
}

std::vector<QDeviceInfo> CAgoraEngine::StoredDevices(int type) {
  std::vector<QDeviceInfo> devices;
  // The store is read only when the room has device detection set for this type; otherwise there
  // are no stored devices and only keywords can choose.
  if (!CRoomContext::GetInstance().IsDetectDevice(static_cast<uint64_t>(type))) return devices;
  QDeviceInfo records[kStoredDevices];
  int count = kStoredDevices;
  std::string text;
  DeviceSQLiteWrapper store(GetLocalStoreDbPath());
  // count goes in as the capacity of records and is then used as the number of records read; a
  // failed query gives no stored devices.
  if (!store.QueryByType(type, records, count, text)) return devices;
  devices.assign(records, records + count);
  return devices;
}

std::string CAgoraEngine::SelectMicrophone() {
  // The list is refreshed on every call, so SaveCurrentDevices and the state handlers look up
  // names among the present devices.
  ListRecordingDevices(microphones_);
  std::string id = PickDevice(kDeviceMic, microphones_, StoredDevices(kDeviceMic), {}, IsWindowsXP());
  if (!id.empty() && audio_devices_) {
    audio_devices_->setRecordingDevice(id.c_str());
    ZARN_LOG(LogLevel::Info) << "Modify mic device ID:" << id;
  }
  // The recording volume is set on every selection, even when no device was picked and the SDK's
  // current microphone stays.
  if (audio_devices_) audio_devices_->setRecordingDeviceVolume(kRecordingVolume);
  return id;
}

std::string CAgoraEngine::SelectSpeaker() {
  ListPlaybackDevices(speakers_);
  std::string id = PickDevice(kDeviceSpeaker, speakers_, StoredDevices(kDeviceSpeaker), {}, IsWindowsXP());
  if (!id.empty() && audio_devices_) {
    audio_devices_->setPlaybackDevice(id.c_str());
    ZARN_LOG(LogLevel::Info) << "Modify playback device ID:" << id;
  }
  return id;
}

std::string CAgoraEngine::SelectCamera() {
  ListCameras(cameras_);
  std::string id = PickDevice(kDeviceCamera, cameras_, StoredDevices(kDeviceCamera), camera_keywords_, IsWindowsXP());
  if (!id.empty() && video_devices_) {
    video_devices_->setDevice(id.c_str());
    ZARN_LOG(LogLevel::Info) << "Modify Video device ID:" << id;
  }
  return id;
}

void CAgoraEngine::SaveCurrentDevices() {
  auto save = [](const QDeviceInfo& device, int type) {
    std::string text;
    SaveUseDevice(device.name, device.id, type, text);
    ZARN_LOG(LogLevel::Info) << "rtcinfo    used device of type " << type << " saved: " << text;
  };
  // The buffer is cleared before each read and cut at its end after it, so a failed read gives an
  // empty id and not the previous device's.
  char id[rtc::kMaxDeviceIdLength] = {};
  if (audio_devices_) {
    id[0] = '\0';
    audio_devices_->getPlaybackDevice(id);
    id[sizeof(id) - 1] = '\0';
    // An id missing from the cached list gives an entry with empty name and id, and that entry is
    // saved as it is.
    save(FindDeviceById(id, speakers_), kDeviceSpeaker);
    id[0] = '\0';
    audio_devices_->getRecordingDevice(id);
    id[sizeof(id) - 1] = '\0';
    save(FindDeviceById(id, microphones_), kDeviceMic);
  }
  if (video_devices_) {
    id[0] = '\0';
    video_devices_->getDevice(id);
    id[sizeof(id) - 1] = '\0';
    save(FindDeviceById(id, cameras_), kDeviceCamera);
  }
}

void CAgoraEngine::cbAudioDeviceStateChanged(const std::string& device_id, int device_type, int device_state) {
  // Device changes before Start, or after the engine stops, are ignored and not even logged.
  if (!started_) return;
  ZARN_LOG(LogLevel::Info) << FormatJsonLogObject(kJsonLogInfo, 0,
                                                  {{"func", "CAgoraEngine::cbAudioDeviceStateChanged"},
                                                   {"deviceId", device_id},
                                                   {"deviceType", device_type},
                                                   {"deviceState", device_state}});
  // Re-selection needs a joined channel and one of the three states in ChangedToUsable.
  if (!engine_ || !joined_ || !ChangedToUsable(device_state)) return;
  const bool recording = device_type == rtc::kAudioRecordingDevice;
  std::string id = recording ? SelectMicrophone() : SelectSpeaker();
  // When nothing matches, the SDK's current device is saved instead, so the store still follows
  // the device in use.
  if (id.empty() && audio_devices_) {
    char current[rtc::kMaxDeviceIdLength] = {};
    if (recording)
      audio_devices_->getRecordingDevice(current);
    else
      audio_devices_->getPlaybackDevice(current);
    current[sizeof(current) - 1] = '\0';
    id = current;
  }
  if (id.empty()) return;
  QDeviceInfo device = FindDeviceById(id, recording ? microphones_ : speakers_);
  std::string text;
  SaveUseDevice(device.name, device.id, recording ? kDeviceMic : kDeviceSpeaker, text);
  ZARN_LOG(LogLevel::Info) << "rtcinfo    used device of type " << (recording ? kDeviceMic : kDeviceSpeaker)
                           << " saved: " << text;
}

void CAgoraEngine::cbVideoDeviceStateChanged(const std::string& device_id, int device_type, int device_state) {
  if (!started_) return;
  ZARN_LOG(LogLevel::Info) << FormatJsonLogObject(kJsonLogInfo, 0,
                                                  {{"func", "CAgoraEngine::cbVideoDeviceStateChanged"},
                                                   {"deviceId", device_id},
                                                   {"deviceType", device_type},
                                                   {"deviceState", device_state}});
  // The camera is chosen again only while the own push stream wants video; unlike audio, the
  // camera chosen here is not saved to the store.
  if (!engine_ || !joined_ || !CRoomContext::GetInstance().GetPushStream().video) return;
  if (device_type != rtc::kVideoCaptureDevice || !ChangedToUsable(device_state)) return;
  SelectCamera();
}

}  // namespace zarn
