// CZegoEngine: device lists, the choice of a device, the device-change handlers
// and the three device setters (task thread).
#include <algorithm>
#include <cctype>
#include <cstring>

#include "Util/AppFolders.h"
#include "Util/DeviceNameFilter.h"
#include "Util/DeviceSQLiteWrapper.h"
#include "Util/LogLine.h"
#include "VideoEngine/RoomContext.h"
#include "VideoEngine/Zego/ZegoEngine.h"

namespace zarn {

namespace sdk = ZEGO::LIVEROOM;
namespace av = ZEGO::AV;

namespace {

constexpr int kMaxValidDevices = 8;
constexpr int kChannel = 0;
constexpr uint32_t kAckCameraFailed = 202;
constexpr uint32_t kAckMicFailed = 203;
constexpr uint32_t kAckSpeakerFailed = 204;

// Upper-cases byte by byte so device matching ignores case, so "usb mic" and "USB Mic" compare
// equal; the cast to unsigned char keeps toupper defined for bytes above 127.
std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return text;
}

// Microphone and speaker names go through the name filters; cameras, and any other kind, are
// always accepted.
bool Usable(int kind, const std::string& name) {
  if (kind == kDeviceMic) return IsUsableMicName(name);
  if (kind == kDeviceSpeaker) return IsUsableSpeakerName(name);
  return true;
}

// Copies a fixed-size char field up to its first NUL, or the whole field when no NUL is present,
// so an unterminated record is never read past its array.
std::string Field(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

// The SDK's records of a kind, filtered, logged with prefix; the array freed.
std::vector<QDeviceInfo> TakeList(av::DeviceInfo* list, int count, int kind, const char* prefix) {
  std::vector<QDeviceInfo> devices;
  // A null list yields an empty vector whatever count says.
  for (int i = 0; list && i < count; ++i) {
    QDeviceInfo device{Field(list[i].szDeviceName, sizeof list[i].szDeviceName),
                       Field(list[i].szDeviceId, sizeof list[i].szDeviceId)};
    // Devices whose names fail the filter are dropped here, so neither the log nor ChooseDevice
    // ever sees them.
    if (Usable(kind, device.name)) devices.push_back(device);
  }
  // The SDK array is released on every path, null included; list must not be used after this.
  sdk::FreeDeviceList(list);
  for (const QDeviceInfo& d : devices) ZARN_LOG(LogLevel::Info) << prefix << d.name << " guid =" << d.id;
  return devices;
}

}  // namespace

// Replaces list only when options is an object whose key holds an array; a missing key or a
// non-array value keeps the previous names, and an empty array clears them. Non-string entries are
// skipped, so ["A", 3] yields just "A".
void CZegoEngine::ReadNames(const nlohmann::json& options, const char* key, std::vector<std::string>& list) {
  if (!options.is_object()) return;
  auto it = options.find(key);
  if (it == options.end() || !it->is_array()) return;
  list.clear();
  for (const nlohmann::json& name : *it)
    if (name.is_string()) list.push_back(name.get<std::string>());
}

void CZegoEngine::ReadDeviceNames(const nlohmann::json& options) {
  ReadNames(options, "micDevices", micNames);
  ReadNames(options, "speakerDevices", speakerNames);
  ReadNames(options, "videoDevices", cameraNames);
}

std::vector<QDeviceInfo> CZegoEngine::EnumMics() {
  // count starts at zero so a call that fills nothing still gives an empty list.
  int count = 0;
  av::DeviceInfo* list = sdk::GetAudioDeviceList(av::AudioDevice_Input, &count);
  return TakeList(list, count, kDeviceMic, "Enum Mic name = ");
}

std::vector<QDeviceInfo> CZegoEngine::EnumSpeakers() {
  int count = 0;
  av::DeviceInfo* list = sdk::GetAudioDeviceList(av::AudioDevice_Output, &count);
  return TakeList(list, count, kDeviceSpeaker, "Enum speaker name = ");
}

std::vector<QDeviceInfo> CZegoEngine::EnumCameras() {
  int count = 0;
  av::DeviceInfo* list = sdk::GetVideoDeviceList(&count);
  ZARN_LOGF(LogLevel::Info, "EnumVideoDevices pDeviceList nCount:%d", count);
  return TakeList(list, count, kDeviceCamera, "Enum Camera name = ");
}

// Gives the device records kept in the local store for kind, but only while the room context has
// detection on for that kind; otherwise, or when the query fails, the list is empty.
std::vector<QDeviceInfo> CZegoEngine::LoadValidDevices(int kind) {
  std::vector<QDeviceInfo> devices;
  if (!CRoomContext::GetInstance().IsDetectDevice(static_cast<uint64_t>(kind))) return devices;
  DeviceSQLiteWrapper store(GetLocalStoreDbPath());
  QDeviceInfo records[kMaxValidDevices];
  // count goes in as the array's capacity and comes back as the number filled; the min below keeps
  // the copy inside the array even if the store reports more than eight.
  int count = kMaxValidDevices;
  std::string text;
  if (!store.QueryByType(kind, records, count, text)) return devices;
  devices.assign(records, records + std::min(count, kMaxValidDevices));
  return devices;
}

// Three tiers. First, each preferred name in order, matched case-insensitively as a substring of
// an SDK device name. Second, each stored device whose name passes the filter, matched by id
// substring. Third, the first SDK device. With preferred {"realtek"} and SDK names {"USB Mic",
// "Realtek Audio"}, "Realtek Audio" is picked. An empty SDK list gives a default QDeviceInfo,
// whose empty id makes the setters clear the device.
QDeviceInfo CZegoEngine::ChooseDevice(int kind, const std::vector<QDeviceInfo>& sdk_devices,
                                      const std::vector<std::string>& preferred,
                                      const std::vector<QDeviceInfo>& valid) {
  for (const std::string& name : preferred) {
    std::string wanted = Upper(name);
    for (const QDeviceInfo& d : sdk_devices)
      if (Upper(d.name).find(wanted) != std::string::npos) return d;
  }
  for (const QDeviceInfo& v : valid) {
    if (!Usable(kind, v.name)) continue;
    std::string wanted = Upper(v.id);
    for (const QDeviceInfo& d : sdk_devices)
      if (Upper(d.id).find(wanted) != std::string::npos) return d;
  }
  return sdk_devices.empty() ? QDeviceInfo{} : sdk_devices.front();
}

QDeviceInfo CZegoEngine::ChooseMic() {
  // The preferred names are the ones left by the latest ReadDeviceNames call.
  std::vector<QDeviceInfo> devices = EnumMics();
  return ChooseDevice(kDeviceMic, devices, micNames, LoadValidDevices(kDeviceMic));
}

QDeviceInfo CZegoEngine::ChooseSpeaker() {
  std::vector<QDeviceInfo> devices = EnumSpeakers();
  return ChooseDevice(kDeviceSpeaker, devices, speakerNames, LoadValidDevices(kDeviceSpeaker));
}

QDeviceInfo CZegoEngine::ChooseCamera() {
  std::vector<QDeviceInfo> devices = EnumCameras();
  return ChooseDevice(kDeviceCamera, devices, cameraNames, LoadValidDevices(kDeviceCamera));
}

// Ignored before start. A microphone change picks a device again only while audio is pushed; a
// speaker change always does. The second argument is not used.
void CZegoEngine::HandleAudioDeviceChange(int type, int) {
  if (!started_) return;
  if (type == av::AudioDevice_Input) {
    if (CRoomContext::GetInstance().GetPushStream().audio) SetMicDevice(ChooseMic());
  } else if (type == av::AudioDevice_Output) {
    SetSpeakerDevice(ChooseSpeaker());
  }
}

void CZegoEngine::HandleVideoDeviceChange(int) {
  // A camera change is acted on only after start and while video is pushed.
  if (!started_ || !CRoomContext::GetInstance().GetPushStream().video) return;
  SetCameraDevice(ChooseCamera());
}

// ---- setters -------------------------------------------------------------------

namespace {

// What tells the three setters apart.
struct DeviceSetter {
  // kind chooses the SDK calls in SdkSetDevice and SdkSwitch.
  int kind;  // QDeviceType
  // word goes into the log prefix "rtcinfo    zego <word>".
  const char* word;
  const char* switch_failed;
  // status and description are what DeviceFailed sends in the failure ack.
  uint32_t status;
  const char* description;
};

constexpr DeviceSetter kMicSetter{kDeviceMic, "SetAudioDevice", "rtcinfo    zego EnableMic failed...", kAckMicFailed,
                                  "zego open mic failed!"};
constexpr DeviceSetter kSpeakerSetter{kDeviceSpeaker, "SetSpeakerDevice", "rtcinfo    zego EnableSpeaker failed...",
                                      kAckSpeakerFailed, "zego open speaker failed!"};
constexpr DeviceSetter kCameraSetter{kDeviceCamera, "SetVideoDevice", "rtcinfo    zego EnableCamera failed...",
                                     kAckCameraFailed, "zego open camera failed!"};

// Any kind other than microphone or speaker maps to the camera setter.
const DeviceSetter& SetterOf(int kind) {
  return kind == kDeviceMic ? kMicSetter : kind == kDeviceSpeaker ? kSpeakerSetter : kCameraSetter;
}

// A null id asks the SDK to clear the device of that kind.
bool SdkSetDevice(int kind, const char* id) {
  if (kind == kDeviceMic) return sdk::SetAudioDevice(av::AudioDevice_Input, id);
  if (kind == kDeviceSpeaker) return sdk::SetAudioDevice(av::AudioDevice_Output, id);
  return sdk::SetVideoDevice(id, kChannel);
}

bool SdkSwitch(int kind, bool on) {
  if (kind == kDeviceMic) return sdk::EnableMic(on);
  if (kind == kDeviceSpeaker) return sdk::EnableSpeaker(on);
  return sdk::EnableCamera(on, kChannel);
}

// The body the three setters share; current is the setter's id field. True when the failure answer is due.
bool PutDeviceToUse(const DeviceSetter& s, const QDeviceInfo& device, std::string& current) {
  const std::string prefix = std::string("rtcinfo    zego ") + s.word;
  // Empty id means no device. For the speaker, recording is set to none first; then the SDK device
  // is cleared and switched off. The caller is told to report failure on every path of this
  // branch.
  if (device.id.empty()) {
    if (s.kind == kDeviceSpeaker &&
        !sdk::EnableSelectedAudioRecord(av::AudioRecord_None, CZegoEngine::kRecordSampleRate,
                                        CZegoEngine::kRecordChannels))
      ZARN_LOG(LogLevel::Warn) << "rtcinfo    zego EnableSelectedAudioRecord ZEGOAPI_AUDIO_RECORD_NONE failed...";
    if (!SdkSetDevice(s.kind, nullptr)) {
      ZARN_LOG(LogLevel::Warn) << prefix << " failed...";
      return true;
    }
    // The stored id is cleared only once the SDK has accepted the clear.
    current.clear();
    ZARN_LOG(LogLevel::Warn) << prefix << " nullptr";
    if (!SdkSwitch(s.kind, false)) ZARN_LOG(LogLevel::Warn) << s.switch_failed;
    return true;  // a cleared device is a device that could not be opened
  }
  // The device already in use is left alone and no ack is due. This is why HandleLoginRoom clears
  // the stored ids before choosing, to force the device to be applied again.
  if (device.id == current) return false;
  if (!SdkSetDevice(s.kind, device.id.c_str())) {
    ZARN_LOG(LogLevel::Warn) << prefix << " failed...";
    return true;
  }
  // The id is recorded as soon as the SDK accepts it, before switching on, so after a failed
  // switch a repeat call with the same id returns false.
  current = device.id;
  ZARN_LOG(LogLevel::Warn) << prefix << " " << device.id;
  bool switched = SdkSwitch(s.kind, true);
  if (!switched) ZARN_LOG(LogLevel::Warn) << s.switch_failed;
  // The speaker gets mixed recording back, the counterpart of the none mode set when clearing.
  if (s.kind == kDeviceSpeaker && !sdk::EnableSelectedAudioRecord(av::AudioRecord_Mix, CZegoEngine::kRecordSampleRate,
                                                                  CZegoEngine::kRecordChannels))
    ZARN_LOG(LogLevel::Warn) << "rtcinfo    zego EnableSelectedAudioRecord failed...";
  std::string error;
  // The device is saved even when switching it on failed; a failed save is only logged.
  if (!SaveUseDevice(device.name, device.id, s.kind, error))
    ZARN_LOG(LogLevel::Warn) << "Save use devices fail:" << error;
  // With a device set, only a failed switch-on asks for the failure ack.
  return !switched;
}

}  // namespace

// A camera failure also reports the camera state event, value 1, for the own bare user id before
// the ack.
void CZegoEngine::DeviceFailed(int kind) {
  const DeviceSetter& s = SetterOf(kind);
  if (kind == kDeviceCamera) ReportEngineEvent(kEventCameraState, BareUserId(userId), 1);
  SendVideoAck(s.status, s.description);
}

void CZegoEngine::SetMicDevice(QDeviceInfo device) {
  if (PutDeviceToUse(kMicSetter, device, micId)) DeviceFailed(kDeviceMic);
}

void CZegoEngine::SetSpeakerDevice(QDeviceInfo device) {
  if (PutDeviceToUse(kSpeakerSetter, device, speakerId)) DeviceFailed(kDeviceSpeaker);
}

void CZegoEngine::SetCameraDevice(QDeviceInfo device) {
  if (PutDeviceToUse(kCameraSetter, device, cameraId)) DeviceFailed(kDeviceCamera);
}

}  // namespace zarn
