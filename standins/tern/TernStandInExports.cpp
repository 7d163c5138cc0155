// The global functions of the stand-in TernMedia.dll (see
// VideoEngine/Tern/TernMedia.def). Nothing crosses the DLL boundary as an
// exception; before InitMediaSdk (or after UnInitMediaSdk) calls fail.
#include <cstring>

#include "VideoEngine/Tern/TernMediaSdk.h"
#include "standins/tern/TernStandInService.h"

using nlohmann::json;
using zarn::standin::DeviceKind;
using zarn::standin::TernStandInService;
namespace sdk = TernMediaSdk;

namespace {

constexpr int32_t kErrNotInitialized = -7;

json Text(const char* text) { return text ? json(text) : json(nullptr); }

template <typename F>
auto Guard(F body, decltype(body()) failed) -> decltype(body()) {
  try {
    return body();
  } catch (...) {
    return failed;
  }
}

int32_t SetText(const char* call, const char* key, const char* value) {
  return Guard(
      [&]() -> int32_t {
        TernStandInService* s = TernStandInService::Get();
        if (!s) return kErrNotInitialized;
        s->SetText(key, value ? value : "");
        return s->Answer(call, {{"text", Text(value)}}, 0);
      },
      kErrNotInitialized);
}

int32_t Count(const char* call, DeviceKind kind) {
  return Guard(
      [&]() -> int32_t {
        TernStandInService* s = TernStandInService::Get();
        if (!s) return 0;
        int32_t n = static_cast<int32_t>(s->DeviceInfos(kind).size());
        s->journal().Call(call, json::object(), n);
        return n;
      },
      0);
}

bool Device(const char* call, DeviceKind kind, int32_t index, sdk::DeviceInfo* device) {
  return Guard(
      [&]() -> bool {
        TernStandInService* s = TernStandInService::Get();
        if (!s || !device) return false;
        std::vector<sdk::DeviceInfo> list = s->DeviceInfos(kind);
        bool filled = index >= 0 && static_cast<size_t>(index) < list.size();
        if (filled) *device = list[static_cast<size_t>(index)];
        s->journal().Call(call, {{"index", index}}, filled);
        return filled;
      },
      false);
}

}  // namespace

namespace TernMediaSdk {

int32_t InitMediaSdk() {
  return Guard([] { return TernStandInService::Create(); }, kErrNotInitialized);
}

void UnInitMediaSdk() {
  try {
    TernStandInService::Destroy();
  } catch (...) {
  }
}

int32_t SetMediaSdkLogPath(const char* path) {
  TernStandInService* s = TernStandInService::Get();
  if (s && path) s->SetLogPath(path);
  return SetText("SetMediaSdkLogPath", "log", path);
}

int32_t SetAppId(const char* app_id) {
  // The id is journalled by length only: it is a deployment's secret.
  return Guard(
      [&]() -> int32_t {
        TernStandInService* s = TernStandInService::Get();
        if (!s) return kErrNotInitialized;
        return s->Answer("SetAppId", {{"length", app_id ? strlen(app_id) : 0}}, 0);
      },
      kErrNotInitialized);
}

int32_t SetAGCEnable(bool enable) {
  TernStandInService* s = TernStandInService::Get();
  return s ? s->Answer("SetAGCEnable", {{"enable", enable}}, 0) : kErrNotInitialized;
}

IRtcCapture* CreateRtcCapture() {
  return Guard(
      []() -> IRtcCapture* {
        TernStandInService* s = TernStandInService::Get();
        if (!s) return nullptr;
        s->Answer("CreateRtcCapture", json::object(), 0);
        return s->NewCapture();
      },
      nullptr);
}

IRtcPlayer* CreateRtcPlayer(HWND window, int32_t x, int32_t y, int32_t width, int32_t height) {
  return Guard(
      [&]() -> IRtcPlayer* {
        TernStandInService* s = TernStandInService::Get();
        if (!s) return nullptr;
        s->Answer("CreateRtcPlayer",
                  {{"window", window != nullptr}, {"x", x}, {"y", y}, {"width", width}, {"height", height}}, 0);
        return s->NewPlayer();
      },
      nullptr);
}

IRoom* CreateRoom() {
  return Guard(
      []() -> IRoom* {
        TernStandInService* s = TernStandInService::Get();
        if (!s) return nullptr;
        s->Answer("CreateRoom", json::object(), 0);
        return s->NewRoom();
      },
      nullptr);
}

int32_t SetDeviceStateCallback(ITernDeviceStateCallback* callback) {
  TernStandInService* s = TernStandInService::Get();
  if (!s) return kErrNotInitialized;
  s->SetDeviceCallback(callback);
  return s->Answer("SetDeviceStateCallback", {{"set", callback != nullptr}}, 0);
}

int32_t SetSpeakerDevice(const char* device_id) {
  TernStandInService* s = TernStandInService::Get();
  if (s && device_id && *device_id) s->devices().Select(DeviceKind::kSpeaker, device_id);
  return SetText("SetSpeakerDevice", "speaker", device_id);
}

int32_t SetConfId(const char* room_id) { return SetText("SetConfId", "conf", room_id); }
int32_t SetUserId(const char* user_id) { return SetText("SetUserId", "user", user_id); }
int32_t SetUserName(const char* user_name) { return SetText("SetUserName", "name", user_name); }

int32_t GetCameraDeviceCount() { return Count("GetCameraDeviceCount", DeviceKind::kCamera); }
int32_t GetMicrophoneCount() { return Count("GetMicrophoneCount", DeviceKind::kMicrophone); }
int32_t GetSpeakerDeviceCount() { return Count("GetSpeakerDeviceCount", DeviceKind::kSpeaker); }

bool GetCameraDevice(int32_t index, DeviceInfo* device) {
  return Device("GetCameraDevice", DeviceKind::kCamera, index, device);
}
bool GetMicrophone(int32_t index, DeviceInfo* device) {
  return Device("GetMicrophone", DeviceKind::kMicrophone, index, device);
}
bool GetSpeakerDevice(int32_t index, DeviceInfo* device) {
  return Device("GetSpeakerDevice", DeviceKind::kSpeaker, index, device);
}

}  // namespace TernMediaSdk
