// The free functions of the stand-in zegoliveroom.dll (exported under the names
// VideoEngine/Zego/zegoliveroom-<arch>.def binds): each forwards to the one
// stand-in service.
#include "VideoEngine/Zego/ZegoLiveRoomSdk.h"
#include "standins/zego/ZegoStandIn.h"

namespace ZEGO::LIVEROOM {

using nlohmann::json;
using zarn::standin::DeviceKind;
using zarn::standin::ZegoStandIn;

namespace {

// Every export reaches the one process-wide service through this shorthand, so all calls share its
// callback slots and state.
ZegoStandIn& S() { return ZegoStandIn::Get(); }
// A null C string becomes JSON null rather than an empty string, so the journal tells a missing
// argument apart from an empty one.
json Text(const char* text) { return text ? json(text) : json(nullptr); }

// Journals only whether a callback was passed, not its address. The slot changes only when the
// scenario lets the call succeed: a failed registration keeps the previous callback, and a
// successful one with nullptr empties the slot.
template <typename T>
bool Register(std::atomic<T*>& slot, T* callback, const char* call) {
  bool ok = S().Answer(call, {{"callback", callback != nullptr}});
  if (ok) slot = callback;
  return ok;
}

}  // namespace

// Passes the service's answer straight through; per the header it is null when the scenario fails
// the call, so callers must check it.
const char* GetSDKVersion() { return S().Version(); }
bool SetLogDir(const char* path) { return S().SetLogDir(path); }
// Void exports still journal through Answer, but any failure the scenario sets is dropped because
// the signature cannot report it.
void SetUseTestEnv(bool use) { S().Answer("SetUseTestEnv", {{"use", use}}); }
void SetVerbose(bool verbose) { S().Answer("SetVerbose", {{"verbose", verbose}}); }
bool SetBusinessType(int type) { return S().Answer("SetBusinessType", {{"type", type}}); }
void EnableExternalRender(bool enable, int channel) {
  S().Answer("EnableExternalRender", {{"enable", enable}, {"channel", channel}});
}
void SetExternalRenderCallback(IZegoVideoRenderCallback* callback) {
  Register(S().render, callback, "SetExternalRenderCallback");
}
void SetDeviceStateCallback(AV::IZegoDeviceStateCallback* callback) {
  Register(S().device, callback, "SetDeviceStateCallback");
}
bool SetLivePublisherCallback(ILivePublisherCallback* callback) {
  return Register(S().publisher, callback, "SetLivePublisherCallback");
}
bool SetLivePlayerCallback(ILivePlayerCallback* callback) {
  return Register(S().player, callback, "SetLivePlayerCallback");
}
bool SetRoomCallback(IRoomCallback* callback) { return Register(S().room, callback, "SetRoomCallback"); }
bool SetIMCallback(IIMCallback* callback) { return Register(S().im, callback, "SetIMCallback"); }
bool SetAVEngineCallback(IAVEngineCallback* callback) { return Register(S().engine, callback, "SetAVEngineCallback"); }
bool SetAudioRecordCallback(AV::IZegoAudioRecordCallback* callback) {
  return Register(S().record, callback, "SetAudioRecordCallback");
}
bool InitSDK(unsigned int app_id, unsigned char* sign, int sign_length) {
  return S().InitSDK(app_id, sign, sign_length);
}
bool UnInitSDK() { return S().UnInitSDK(); }
bool EnableSelectedAudioRecord(unsigned int mask, int sample_rate, int channels) {
  return S().EnableSelectedAudioRecord(mask, sample_rate, channels);
}
// Plain toggles and settings only journal their arguments; the result is whatever the scenario
// decides for that call name, with no range checks here.
bool EnableAux(bool enable) { return S().Answer("EnableAux", {{"enable", enable}}); }
bool EnableAGC(bool enable) { return S().Answer("EnableAGC", {{"enable", enable}}); }
bool EnableAEC(bool enable) { return S().Answer("EnableAEC", {{"enable", enable}}); }
bool EnableNoiseSuppress(bool enable) { return S().Answer("EnableNoiseSuppress", {{"enable", enable}}); }
bool SetPlayVolume(int volume, const char* stream_id) {
  return S().Answer("SetPlayVolume", {{"volume", volume}, {"streamId", Text(stream_id)}});
}
void SetRoomConfig(bool audience_create_room, bool user_state_update) {
  S().Answer("SetRoomConfig", {{"audienceCreateRoom", audience_create_room}, {"userStateUpdate", user_state_update}});
}
bool SetVideoFPS(int fps, int channel) { return S().Answer("SetVideoFPS", {{"fps", fps}, {"channel", channel}}); }
bool SetVideoBitrate(int bitrate, int channel) {
  return S().Answer("SetVideoBitrate", {{"bitrate", bitrate}, {"channel", channel}});
}
bool SetVideoCaptureResolution(int width, int height, int channel) {
  return S().Answer("SetVideoCaptureResolution", {{"width", width}, {"height", height}, {"channel", channel}});
}
bool SetVideoEncodeResolution(int width, int height, int channel) {
  return S().Answer("SetVideoEncodeResolution", {{"width", width}, {"height", height}, {"channel", channel}});
}
bool SetUser(const char* user_id, const char* user_name) { return S().SetUser(user_id, user_name); }
bool LoginRoom(const char* room_id, int role, const char* room_name) { return S().LoginRoom(room_id, role, room_name); }
bool LogoutRoom() { return S().LogoutRoom(); }
// Only AudioDevice_Input selects microphones; every other type value lists speakers. The call name
// carries the direction, so the journal and scenario can tell the two apart.
AV::DeviceInfo* GetAudioDeviceList(AV::AudioDeviceType type, int* count) {
  return type == AV::AudioDevice_Input ? S().DeviceList(DeviceKind::kMicrophone, count, "GetAudioDeviceList(input)")
                                       : S().DeviceList(DeviceKind::kSpeaker, count, "GetAudioDeviceList(output)");
}
AV::DeviceInfo* GetVideoDeviceList(int* count) {
  return S().DeviceList(DeviceKind::kCamera, count, "GetVideoDeviceList");
}
// Lists are released with delete[], so DeviceList must hand out arrays made with new[]; a null
// list is a no-op for delete[].
void FreeDeviceList(AV::DeviceInfo* list) { delete[] list; }
// Same split as the lists: any type other than input sets the speaker.
bool SetAudioDevice(AV::AudioDeviceType type, const char* device_id) {
  return type == AV::AudioDevice_Input ? S().SetDevice(DeviceKind::kMicrophone, device_id, "SetAudioDevice(input)")
                                       : S().SetDevice(DeviceKind::kSpeaker, device_id, "SetAudioDevice(output)");
}
// The channel argument is ignored, as in EnableCamera and the preview calls.
bool SetVideoDevice(const char* device_id, int) {
  return S().SetDevice(DeviceKind::kCamera, device_id, "SetVideoDevice");
}
bool EnableMic(bool enable) { return S().Enable(DeviceKind::kMicrophone, enable, "EnableMic"); }
bool EnableSpeaker(bool enable) { return S().Enable(DeviceKind::kSpeaker, enable, "EnableSpeaker"); }
bool EnableCamera(bool enable, int) { return S().Enable(DeviceKind::kCamera, enable, "EnableCamera"); }
void SetAudioChannelCount(int count) { S().Answer("SetAudioChannelCount", {{"count", count}}); }
bool SetViewMode(int mode, const char* stream_id) { return S().SetViewMode(mode, stream_id); }
// Both preview calls share Preview and differ only in the flag and the journalled call name.
bool StartPreview(int) { return S().Preview(true, "StartPreview"); }
bool StopPreview(int) { return S().Preview(false, "StopPreview"); }
bool StartPublishing(const char* title, const char* stream_id, int flag, const char* params) {
  return S().StartPublishing(title, stream_id, flag, params);
}
bool StopPublishing(int flag, const char* message, int channel) { return S().StopPublishing(flag, message, channel); }
// Only the stream id is passed on; the view handle and params are ignored.
bool StartPlayingStream(const char* stream_id, void*, const char*) { return S().StartPlaying(stream_id); }
// Audio activation reuses Activate with video false and layer 0; the int result is passed through
// unchanged.
int ActivateAudioPlayStream(const char* stream_id, bool active) { return S().Activate(stream_id, active, false, 0); }
int ActivateVideoPlayStream(const char* stream_id, bool active, int layer) {
  return S().Activate(stream_id, active, true, layer);
}

}  // namespace ZEGO::LIVEROOM
