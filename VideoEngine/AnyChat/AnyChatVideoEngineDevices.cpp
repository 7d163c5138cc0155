// CAnyChatVideoEngine: the SDK's device lists, the choice of one device of each
// kind at a start, and recording the devices in use after entering the room.
#include <cctype>
#include <regex>

#include "ServiceUtil/TextConvert.h"
#include "Util/AppFolders.h"
#include "Util/DeviceNameFilter.h"
#include "Util/DeviceSQLiteWrapper.h"
#include "Util/LogLine.h"
#include "VideoEngine/AnyChat/AnyChatVideoEngine.h"
#include "VideoEngine/RoomContext.h"

namespace zarn {

namespace {

constexpr DWORD kMaxListed = 10;
constexpr int kStoredDevices = 8;
constexpr DWORD kDeviceTextLength = 512;

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return text;
}

// The system numbers repeated device names ("Mic(2)", "Mic （2）"): the stored
// name is compared with the name without that number.
std::string WithoutIndex(const std::string& upper) {
  static const std::regex ascii(R"((\S+)[ ]{0,}\(\d+\)$)");
  static const std::regex full_width("(\\S+)[ ]{0,}\xEF\xBC\x88\\d+\xEF\xBC\x89$");
  std::smatch m;
  if (std::regex_match(upper, m, ascii)) return m[1].str();
  if (std::regex_match(upper, m, full_width)) return m[1].str();
  return upper;
}

void Enumerate(DWORD (*list)(char**, DWORD*), std::vector<QDeviceInfo>& devices) {
  devices.clear();
  char* texts[kMaxListed] = {};
  DWORD count = kMaxListed;
  list(texts, &count);
  for (DWORD i = 0; i < kMaxListed; ++i) {
    if (!texts[i]) continue;
    // Every text the SDK handed out is freed, also past a lowered count.
    if (i < count) devices.push_back(CAnyChatVideoEngine::ParseDeviceText(texts[i]));
    GlobalFree(texts[i]);
  }
}

}  // namespace

QDeviceInfo CAnyChatVideoEngine::ParseDeviceText(const std::string& text) {
  size_t dash = text.find('-');
  std::string name = dash == std::string::npos ? text : text.substr(dash + 1);
  return QDeviceInfo{AnsiToUtf8String(name), text};
}

void CAnyChatVideoEngine::EnumCameras() { Enumerate(&BRAC_EnumVideoCapture, cameras_); }
void CAnyChatVideoEngine::EnumMicrophones() { Enumerate(&BRAC_EnumAudioCapture, microphones_); }
void CAnyChatVideoEngine::EnumSpeakers() { Enumerate(&BRAC_EnumAudioPlayback, speakers_); }

void CAnyChatVideoEngine::ReadPreferredCameras(const nlohmann::json& options) {
  auto it = options.find("videoDevices");
  if (it == options.end() || !it->is_array()) return;
  preferred_cameras_.clear();
  for (const nlohmann::json& part : *it)
    if (part.is_string()) preferred_cameras_.push_back(part.get<std::string>());
}

std::string CAnyChatVideoEngine::MatchDevice(const std::vector<QDeviceInfo>& sdk_devices,
                                             const std::vector<QDeviceInfo>& valid,
                                             const std::vector<std::string>& preferred) {
  for (const std::string& part : preferred) {
    const std::string upper_part = Upper(part);
    for (const QDeviceInfo& d : sdk_devices)
      if (Upper(d.name).find(upper_part) != std::string::npos) return d.id;
  }
  for (const QDeviceInfo& v : valid) {
    const std::string stored = Upper(v.name);
    for (const QDeviceInfo& d : sdk_devices) {
      if (!IsUsableMicName(d.name) || !IsUsableSpeakerName(d.name)) continue;
      if (stored.find(WithoutIndex(Upper(d.name))) != std::string::npos) return d.id;
    }
  }
  return std::string();
}

std::string CAnyChatVideoEngine::FindDeviceName(const std::string& id, const std::vector<QDeviceInfo>& list) {
  std::string name;
  for (const QDeviceInfo& d : list)
    if (d.id == id) name = d.name;
  return name;
}

bool CAnyChatVideoEngine::SelectDevice(int type, const std::vector<QDeviceInfo>& list,
                                       const std::vector<std::string>& preferred, DWORD (*select)(const char*),
                                       const char* log_text) {
  std::vector<QDeviceInfo> valid;
  if (CRoomContext::GetInstance().IsDetectDevice(static_cast<uint64_t>(type))) {
    QDeviceInfo records[kStoredDevices];
    int count = kStoredDevices;
    std::string text;
    DeviceSQLiteWrapper store(GetLocalStoreDbPath());
    if (store.QueryByType(type, records, count, text)) valid.assign(records, records + count);
  }
  std::string id = MatchDevice(list, valid, preferred);
  if (id.empty()) return false;
  select(id.c_str());
  ZARN_LOG(LogLevel::Info) << log_text << id;
  return true;
}

bool CAnyChatVideoEngine::SelectCamera() {
  EnumCameras();
  return SelectDevice(kDeviceCamera, cameras_, preferred_cameras_, &BRAC_SelectVideoCapture, "Modify video device ID:");
}

bool CAnyChatVideoEngine::SelectMicrophone() {
  EnumMicrophones();
  return SelectDevice(kDeviceMic, microphones_, {}, &BRAC_SelectAudioCapture, "Modify mic device ID:");
}

bool CAnyChatVideoEngine::SelectSpeaker() {
  EnumSpeakers();
  return SelectDevice(kDeviceSpeaker, speakers_, {}, &BRAC_SelectAudioPlayback, "Modify speaker device ID:");
}

void CAnyChatVideoEngine::SaveCurrentDevices(int type_bits) {
  struct Kind {
    int type;
    DWORD (*current)(char*, DWORD);
    const std::vector<QDeviceInfo>* list;
    const char* failure;
  };
  const Kind kinds[] = {
      {kDeviceCamera, &BRAC_GetCurVideoCapture, &cameras_, "BRAC_GetCurVideoCapture fail:"},
      {kDeviceMic, &BRAC_GetCurAudioCapture, &microphones_, "BRAC_GetCurAudioCapture fail:"},
      {kDeviceSpeaker, &BRAC_GetCurAudioPlayback, &speakers_, "BRAC_GetCurAudioPlayback fail:"},
  };
  for (const Kind& kind : kinds) {
    if (!(type_bits & kind.type)) continue;
    char buffer[kDeviceTextLength] = {};
    DWORD r = kind.current(buffer, kDeviceTextLength);
    if (r != 0) {
      ZARN_LOG(LogLevel::Warn) << kind.failure << r;
      continue;
    }
    buffer[kDeviceTextLength - 1] = '\0';
    const std::string id = buffer;
    const std::string name = FindDeviceName(id, *kind.list);
    if (id.empty() && name.empty()) continue;
    std::string error;
    if (!SaveUseDevice(name, AnsiToUtf8String(id), kind.type, error))
      ZARN_LOG(LogLevel::Warn) << "Save use devices fail:" << error;
  }
}

}  // namespace zarn
