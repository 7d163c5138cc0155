// zegoliveroom.dll as the vendor builds it: clang in MSVC mode from our
// description of the SDK (VideoEngine/Zego/ZegoLiveRoomSdk.h), so it exports
// the Windows compiler's names of the declared functions. It calls the
// engine's callback interfaces by position in their tables, from a table of
// positions and arguments of its own. It answers every call with success,
// journals it, and makes the callbacks of ZegoProbe.h when the test fires them.
#include "ProbeObjects.h"
#include "VideoEngine/Zego/ZegoLiveRoomSdk.h"
#include "probes/ProbeControl.h"
#include "probes/ProbeJournal.h"
#include "probes/ZegoProbe.h"

// A vendor's header marks its functions for export; ours declares them plainly,
// so the definitions below add the mark.
#pragma clang diagnostic ignored "-Wdll-attribute-on-redeclaration"
#define EXPORT __declspec(dllexport)

namespace {

namespace av = ZEGO::AV;
namespace common = ZEGO::COMMON;
namespace lr = ZEGO::LIVEROOM;
using namespace zego_probe;

probe::Journal journal;

// The callbacks' positions (slot numbers, counted from 0) and arguments,
// written down here rather than taken from our header, so a header whose
// order drifts from the SDK's makes these calls reach the wrong operation.

// IRoomCallback
namespace room_slot {
constexpr int kOnInitSDK = 0;                 // (error)
constexpr int kOnLoginRoom = 1;               // (error, room id, streams, count)
constexpr int kOnLogoutRoom = 2;              // (error, room id)
constexpr int kOnKickOut = 3;                 // (reason, room id)
constexpr int kOnDisconnect = 4;              // (error, room id)
constexpr int kOnReconnect = 5;               // (error, room id)
constexpr int kOnTempBroken = 6;              // (error, room id)
constexpr int kOnStreamUpdated = 7;           // (update type, streams, count, room id)
constexpr int kOnStreamExtraInfoUpdated = 8;  // (streams, count, room id)
constexpr int kOnCustomCommand = 9;           // (error, request sequence, room id)
constexpr int kOnRecvCustomCommand = 10;      // (user id, user name, content, room id)
constexpr int kDestructor = 11;               // (flags) -> the object's address
}  // namespace room_slot
// IIMCallback
namespace im_slot {
constexpr int kOnUserListChanged = 0;  // (users, count, update type)
}  // namespace im_slot
// IAVEngineCallback
namespace engine_slot {
constexpr int kOnAVEngineStop = 1;  // ()
}  // namespace engine_slot
// IZegoDeviceStateCallback
namespace device_slot {
constexpr int kOnAudioDeviceStateChanged = 0;  // (device type, device, state)
constexpr int kOnVideoDeviceStateChanged = 1;  // (device, state)
constexpr int kOnAudioVolumeChanged = 2;       // (device type, device id, volume type, volume, muted)
constexpr int kOnDeviceError = 3;              // (device name, error)
}  // namespace device_slot
// IZegoVideoRenderCallback
namespace render_slot {
constexpr int kOnVideoDataCallback = 0;  // (data, length, stream id, width, height, strides)
}  // namespace render_slot
// IZegoAudioRecordCallback
namespace record_slot {
constexpr int kOnAudioRecordData = 1;  // (data, length, rate, channels, bits, type)
}  // namespace record_slot
// ILivePublisherCallback
namespace publisher_slot {
constexpr int kOnPublishStateUpdate = 0;           // (state, stream id, publishing record by reference)
constexpr int kOnJoinLiveRequest = 1;              // (sequence, user id, user name, room id)
constexpr int kOnInviteJoinLiveResponse = 2;       // (result, user id, user name, sequence)
constexpr int kOnEndJoinLive = 3;                  // (result, sequence, room id)
constexpr int kOnPublishQualityUpdate = 5;         // (stream id, quality record by value)
constexpr int kOnCaptureVideoSizeChanged = 6;      // (channel, width, height)
constexpr int kOnMainCaptureVideoSizeChanged = 7;  // (width, height)
}  // namespace publisher_slot
// ILivePlayerCallback
namespace player_slot {
constexpr int kOnPlayStateUpdate = 0;         // (state, stream id)
constexpr int kOnPlayQualityUpdate = 1;       // (stream id, quality record by value)
constexpr int kOnJoinLiveResponse = 3;        // (result, user id, user name, sequence)
constexpr int kOnRecvEndJoinLiveCommand = 4;  // (user id, user name, room id)
constexpr int kOnInviteJoinLiveRequest = 5;   // (sequence, user id, user name, room id)
}  // namespace player_slot

// The registered callback objects, each at the table of its interface.
void* room_callback;
void* im_callback;
void* engine_callback;
void* device_callback;
void* render_callback;
void* record_callback;
void* publisher_callback;
void* player_callback;

av::DeviceInfo mics[1] = {{"mic-1", "Probe Mic"}};
av::DeviceInfo speakers[1] = {{"spk-1", "Probe Speaker"}};
av::DeviceInfo cameras[1] = {{"cam-1", "Probe Cam"}};

common::ZegoStreamInfo Stream(const char* user, const char* stream) {
  common::ZegoStreamInfo info;
  probe::CopyText(info.szUserId, user);
  probe::CopyText(info.szUserName, user);
  probe::CopyText(info.szStreamId, stream);
  probe::CopyText(info.szExtraInfo, "");
  return info;
}

void Store(void*& slot, void* callback) { __atomic_store_n(&slot, callback, __ATOMIC_RELEASE); }
void* Load(void*& slot) { return __atomic_load_n(&slot, __ATOMIC_ACQUIRE); }

bool Ok(const char* function, const char* text = nullptr) {
  journal.Record(function, text);
  return true;
}

int Fire(int event) {
  using probe::CallSlot;
  void* room = Load(room_callback);
  void* im = Load(im_callback);
  void* device = Load(device_callback);
  void* publisher = Load(publisher_callback);
  void* player = Load(player_callback);
  switch (event) {
    case kLogoutRoom:
      if (!room) return 0;
      CallSlot(room, room_slot::kOnLogoutRoom, 0, kRoom);
      return 1;
    case kKickOut:
      if (!room) return 0;
      CallSlot(room, room_slot::kOnKickOut, 31, kRoom);
      return 1;
    case kDisconnect:
      if (!room) return 0;
      CallSlot(room, room_slot::kOnDisconnect, 32, kRoom);
      return 1;
    case kReconnect:
      if (!room) return 0;
      CallSlot(room, room_slot::kOnReconnect, 33, kRoom);
      return 1;
    case kTempBroken:
      if (!room) return 0;
      CallSlot(room, room_slot::kOnTempBroken, 34, kRoom);
      return 1;
    case kStreamAdded: {
      if (!room) return 0;
      const common::ZegoStreamInfo stream = Stream("3003_pc", kStream3003);
      CallSlot(room, room_slot::kOnStreamUpdated, static_cast<int>(common::StreamAdded), &stream, 1u, kRoom);
      return 1;
    }
    case kStreamExtraInfo:
      if (!room) return 0;
      CallSlot(room, room_slot::kOnStreamExtraInfoUpdated, static_cast<const common::ZegoStreamInfo*>(nullptr), 4u,
               kRoom);
      return 1;
    case kCustomCommand:
      if (!room) return 0;
      CallSlot(room, room_slot::kOnCustomCommand, 35, 36, kRoom);
      return 1;
    case kRecvCustomCommand:
      if (!room) return 0;
      CallSlot(room, room_slot::kOnRecvCustomCommand, "u7", "n7", "hi", kRoom);
      return 1;
    case kUserAdded: {
      if (!im) return 0;
      common::ZegoUserInfo user;
      probe::CopyText(user.szUserId, "3003_pc");
      probe::CopyText(user.szUserName, "3003_pc");
      user.udapteFlag = common::USER_ADDED;
      user.role = 0;
      const common::ZegoUserInfo* users = &user;
      CallSlot(im, im_slot::kOnUserListChanged, users, 1u, static_cast<int>(common::UPDATE_INCREASE));
      return 1;
    }
    case kAVEngineStop: {
      void* engine = Load(engine_callback);
      if (!engine) return 0;
      CallSlot(engine, engine_slot::kOnAVEngineStop);
      return 1;
    }
    case kAudioDeviceState:
      if (!device) return 0;
      CallSlot(device, device_slot::kOnAudioDeviceStateChanged, static_cast<int>(av::AudioDevice_Input), &mics[0],
               static_cast<int>(av::DeviceState_Added));
      return 1;
    case kVideoDeviceState:
      if (!device) return 0;
      CallSlot(device, device_slot::kOnVideoDeviceStateChanged, &cameras[0], static_cast<int>(av::DeviceState_Deleted));
      return 1;
    case kAudioVolume:
      if (!device) return 0;
      CallSlot(device, device_slot::kOnAudioVolumeChanged, static_cast<int>(av::AudioDevice_Output), "spk-1",
               static_cast<int>(av::Volume_Simple), 37u, true);
      return 1;
    case kDeviceError:
      if (!device) return 0;
      CallSlot(device, device_slot::kOnDeviceError, "Probe Cam", 38);
      return 1;
    case kVideoFrame: {
      void* render = Load(render_callback);
      if (!render) return 0;
      unsigned char bgra[4 * 2 * 4];
      for (unsigned i = 0; i < sizeof bgra; ++i) bgra[i] = static_cast<unsigned char>(i);
      int strides[4] = {4 * 4, 0, 0, 0};
      const unsigned char* data = bgra;
      CallSlot(render, render_slot::kOnVideoDataCallback, data, static_cast<unsigned>(sizeof bgra), kStream2002, 4, 2,
               &strides[0]);
      return 1;
    }
    case kAudioRecord8Bit: {
      void* record = Load(record_callback);
      if (!record) return 0;
      unsigned char samples[160] = {};
      const unsigned char* data = samples;
      CallSlot(record, record_slot::kOnAudioRecordData, data, static_cast<int>(sizeof samples), 16000, 1, 8, 0u);
      return 1;
    }
    case kPublishState: {
      if (!publisher) return 0;
      common::ZegoPublishingStreamInfo info = {};
      info.uiRtmpURLCount = 1;
      info.uiFlvURLCount = 2;
      info.uiHlsURLCount = 3;
      const common::ZegoPublishingStreamInfo* by_reference = &info;
      CallSlot(publisher, publisher_slot::kOnPublishStateUpdate, 39, "s-own", by_reference);
      return 1;
    }
    case kJoinLiveRequest:
      if (!publisher) return 0;
      CallSlot(publisher, publisher_slot::kOnJoinLiveRequest, 40, "u8", "n8", kRoom);
      return 1;
    case kInviteJoinLiveResponse:
      if (!publisher) return 0;
      CallSlot(publisher, publisher_slot::kOnInviteJoinLiveResponse, 41, "u9", "n9", 42);
      return 1;
    case kEndJoinLive:
      if (!publisher) return 0;
      CallSlot(publisher, publisher_slot::kOnEndJoinLive, 43, 44, kRoom);
      return 1;
    case kPublishQuality: {
      if (!publisher) return 0;
      av::ZegoPublishQuality quality = {};
      quality.fps = 15;
      quality.kbps = 300;
      quality.akbps = 48;
      quality.rtt = 45;
      quality.pktLostRate = 46;
      quality.quality = 3;
      CallSlot(publisher, publisher_slot::kOnPublishQualityUpdate, "s-own", quality);
      return 1;
    }
    case kCaptureSizeOfChannel:
      if (!publisher) return 0;
      CallSlot(publisher, publisher_slot::kOnCaptureVideoSizeChanged, 1, 640, 480);
      return 1;
    case kMainCaptureSize:
      if (!publisher) return 0;
      CallSlot(publisher, publisher_slot::kOnMainCaptureVideoSizeChanged, 320, 240);
      return 1;
    case kPlayState:
      if (!player) return 0;
      CallSlot(player, player_slot::kOnPlayStateUpdate, 47, kStream2002);
      return 1;
    case kPlayQuality: {
      if (!player) return 0;
      av::ZegoPlayQuality quality = {};
      quality.fps = 12;
      quality.kbps = 200;
      quality.akbps = 32;
      quality.audioBreakRate = 0.5;
      quality.rtt = 48;
      quality.pktLostRate = 49;
      quality.quality = 4;
      CallSlot(player, player_slot::kOnPlayQualityUpdate, kStream2002, quality);
      return 1;
    }
    case kJoinLiveResponse:
      if (!player) return 0;
      CallSlot(player, player_slot::kOnJoinLiveResponse, 50, "u10", "n10", 51);
      return 1;
    case kRecvEndJoinLiveCommand:
      if (!player) return 0;
      CallSlot(player, player_slot::kOnRecvEndJoinLiveCommand, "u11", "n11", kRoom);
      return 1;
    case kInviteJoinLiveRequest:
      if (!player) return 0;
      CallSlot(player, player_slot::kOnInviteJoinLiveRequest, 52, "u12", "n12", kRoom);
      return 1;
  }
  return 0;
}

}  // namespace

extern "C" {
EXPORT int ProbeFire(int event) { return Fire(event); }
EXPORT int ProbeCalls(const char* function) { return journal.Calls(function); }
EXPORT int ProbeLastText(const char* function, char* out, int size) { return journal.LastText(function, out, size); }
// As a caller built by the Windows compiler destroys an object: delete (1) or
// an explicit destructor call (0), both through the destructor's slot; the
// slot's own answer.
EXPORT void* ProbeDestroyRoomCallback(unsigned flags) {
  void* room = Load(room_callback);
  if (!room) return nullptr;
  Store(room_callback, nullptr);
  return probe::CallSlot<void*>(room, room_slot::kDestructor, flags);
}
}

// ---- the SDK's functions ----------------------------------------------------------

EXPORT const char* lr::GetSDKVersion() {
  journal.Record("GetSDKVersion", nullptr);
  return "probe-1.0";
}
EXPORT bool lr::SetLogDir(const char* path) { return Ok("SetLogDir", path); }
EXPORT void lr::SetUseTestEnv(bool) { Ok("SetUseTestEnv"); }
EXPORT void lr::SetVerbose(bool) { Ok("SetVerbose"); }
EXPORT bool lr::SetBusinessType(int) { return Ok("SetBusinessType"); }
EXPORT void lr::EnableExternalRender(bool, int) { Ok("EnableExternalRender"); }
EXPORT void lr::SetExternalRenderCallback(IZegoVideoRenderCallback* callback) {
  Store(render_callback, callback);
  Ok("SetExternalRenderCallback");
}
EXPORT void lr::SetDeviceStateCallback(av::IZegoDeviceStateCallback* callback) {
  Store(device_callback, callback);
  Ok("SetDeviceStateCallback");
}
EXPORT bool lr::SetLivePublisherCallback(ILivePublisherCallback* callback) {
  Store(publisher_callback, callback);
  return Ok("SetLivePublisherCallback");
}
EXPORT bool lr::SetLivePlayerCallback(ILivePlayerCallback* callback) {
  Store(player_callback, callback);
  return Ok("SetLivePlayerCallback");
}
EXPORT bool lr::SetRoomCallback(IRoomCallback* callback) {
  Store(room_callback, callback);
  return Ok("SetRoomCallback");
}
EXPORT bool lr::SetIMCallback(IIMCallback* callback) {
  Store(im_callback, callback);
  return Ok("SetIMCallback");
}
EXPORT bool lr::SetAVEngineCallback(IAVEngineCallback* callback) {
  Store(engine_callback, callback);
  return Ok("SetAVEngineCallback");
}
EXPORT bool lr::SetAudioRecordCallback(av::IZegoAudioRecordCallback* callback) {
  Store(record_callback, callback);
  return Ok("SetAudioRecordCallback");
}
// The init result comes at once, before InitSDK returns: the engine has posted
// nothing yet that it could overtake.
EXPORT bool lr::InitSDK(unsigned int, unsigned char*, int) {
  Ok("InitSDK");
  if (void* room = Load(room_callback)) probe::CallSlot(room, room_slot::kOnInitSDK, 0);
  return true;
}
EXPORT bool lr::UnInitSDK() { return Ok("UnInitSDK"); }
EXPORT bool lr::EnableSelectedAudioRecord(unsigned int, int, int) { return Ok("EnableSelectedAudioRecord"); }
EXPORT bool lr::EnableAux(bool) { return Ok("EnableAux"); }
EXPORT bool lr::EnableAGC(bool) { return Ok("EnableAGC"); }
EXPORT bool lr::EnableAEC(bool) { return Ok("EnableAEC"); }
EXPORT bool lr::EnableNoiseSuppress(bool) { return Ok("EnableNoiseSuppress"); }
EXPORT bool lr::SetPlayVolume(int, const char*) { return Ok("SetPlayVolume"); }
EXPORT void lr::SetRoomConfig(bool, bool) { Ok("SetRoomConfig"); }
EXPORT bool lr::SetVideoFPS(int, int) { return Ok("SetVideoFPS"); }
EXPORT bool lr::SetVideoBitrate(int, int) { return Ok("SetVideoBitrate"); }
EXPORT bool lr::SetVideoCaptureResolution(int, int, int) { return Ok("SetVideoCaptureResolution"); }
EXPORT bool lr::SetVideoEncodeResolution(int, int, int) { return Ok("SetVideoEncodeResolution"); }
EXPORT bool lr::SetUser(const char* user_id, const char*) { return Ok("SetUser", user_id); }
EXPORT bool lr::LoginRoom(const char* room_id, int, const char*) {
  Ok("LoginRoom", room_id);
  common::ZegoStreamInfo stream = Stream("2002_pc", kStream2002);
  const common::ZegoStreamInfo* streams = &stream;
  if (void* room = Load(room_callback)) probe::CallSlot(room, room_slot::kOnLoginRoom, 0, room_id, streams, 1u);
  return true;
}
EXPORT bool lr::LogoutRoom() { return Ok("LogoutRoom"); }
EXPORT av::DeviceInfo* lr::GetAudioDeviceList(av::AudioDeviceType type, int* count) {
  Ok("GetAudioDeviceList");
  *count = 1;
  return type == av::AudioDevice_Input ? mics : speakers;
}
EXPORT av::DeviceInfo* lr::GetVideoDeviceList(int* count) {
  Ok("GetVideoDeviceList");
  *count = 1;
  return cameras;
}
EXPORT void lr::FreeDeviceList(av::DeviceInfo*) { Ok("FreeDeviceList"); }
EXPORT bool lr::SetAudioDevice(av::AudioDeviceType, const char* device_id) { return Ok("SetAudioDevice", device_id); }
EXPORT bool lr::SetVideoDevice(const char* device_id, int) { return Ok("SetVideoDevice", device_id); }
EXPORT bool lr::EnableMic(bool) { return Ok("EnableMic"); }
EXPORT bool lr::EnableSpeaker(bool) { return Ok("EnableSpeaker"); }
EXPORT bool lr::EnableCamera(bool, int) { return Ok("EnableCamera"); }
EXPORT void lr::SetAudioChannelCount(int) { Ok("SetAudioChannelCount"); }
EXPORT bool lr::SetViewMode(int, const char* stream_id) { return Ok("SetViewMode", stream_id); }
EXPORT bool lr::StartPreview(int) { return Ok("StartPreview"); }
EXPORT bool lr::StopPreview(int) { return Ok("StopPreview"); }
EXPORT bool lr::StartPublishing(const char*, const char* stream_id, int, const char*) {
  return Ok("StartPublishing", stream_id);
}
EXPORT bool lr::StopPublishing(int, const char*, int) { return Ok("StopPublishing"); }
EXPORT bool lr::StartPlayingStream(const char* stream_id, void*, const char*) {
  return Ok("StartPlayingStream", stream_id);
}
EXPORT int lr::ActivateAudioPlayStream(const char* stream_id, bool) {
  Ok("ActivateAudioPlayStream", stream_id);
  return 0;
}
EXPORT int lr::ActivateVideoPlayStream(const char* stream_id, bool, int) {
  Ok("ActivateVideoPlayStream", stream_id);
  return 0;
}
