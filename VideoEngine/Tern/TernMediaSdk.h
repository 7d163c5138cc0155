#pragma once
// Our description of the boundary of the Tern media SDK (TernMedia.dll): its
// global functions, the capture, player and room objects it hands out and the
// five callback interfaces the engine implements. Only what the engine uses is
// described; slot order is what both sides of the boundary agree on, so never
// reorder a declaration.
//
// Texts are UTF-8 and zero-terminated. Objects are freed through their own
// Uninit(), never deleted. The SDK calls back on its own threads, never from
// inside a call the engine made; the context word is the one registered with
// the callback.
#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace TernMediaSdk {

// Kinds of media data: players deliver 1 and 2, the capture 4 and 5.
enum MediaKind : int32_t {
  kRemoteVideo = 1,
  kRemoteAudio = 2,
  kLocalVideo = 4,
  kLocalAudio = 5,
};

enum VideoFormat : int32_t { kFormatI420 = 1 };

// One block of media data, passed by value. Audio is 16-bit PCM.
struct MediaData {
  int32_t kind;
  int32_t format;
  int32_t width;
  int32_t height;
  const uint8_t* y;
  const uint8_t* u;
  const uint8_t* v;
  int32_t y_stride;
  int32_t u_stride;
  int32_t v_stride;
  int32_t sample_rate;
  int32_t channels;
  int32_t audio_bytes;
  const uint8_t* audio;
  int64_t timestamp_ms;  // the SDK's own; the engine does not read it
  uint32_t sender;       // the SDK's own; the engine does not read it
};

// Result of the own join.
enum RoomErrorCode : int32_t { kRoomOk = 0 };

// Codes of IRoomCallBack::OnSelfLeave.
enum LeaveCode : int32_t {
  kLeaveDone = 0,  // the leave the engine asked for is complete
  kLeaveKicked = 2,
  kLeaveDisconnected = 3,
};

// Codes of ICaptureCallback::OnCaptureEvent the engine acts on.
enum CaptureEventCode : int32_t {
  kCaptureDuplicateStream = 1013,
  kCaptureCameraOpenFailed = 2009,
  kCaptureMicOpenFailed = 2010,
  kCaptureCameraLost = 2012,
  kCaptureMicLost = 2013,
};

// Device types of DeviceInfo (the SDK's numbering).
enum DeviceType : int32_t { kCamera = 1, kMicrophone = 2, kSpeaker = 3 };
enum DeviceState : int32_t { kDeviceRemoved = 0, kDeviceAdded = 1 };

constexpr size_t kDeviceTextSize = 512;

struct DeviceInfo {
  char id[kDeviceTextSize];
  char name[kDeviceTextSize];
  uint8_t flag;  // non-zero: the SDK's flagged device of its kind
  uint8_t padding[3];
  int32_t type;  // DeviceType
};
static_assert(sizeof(DeviceInfo) == 1032, "DeviceInfo is laid out as the SDK fills it");
static_assert(offsetof(DeviceInfo, flag) == 1024 && offsetof(DeviceInfo, type) == 1028, "DeviceInfo field offsets");

class IMediaCallBack {
 public:
  virtual void OnMediaData(MediaData data, void* context) = 0;

 protected:
  ~IMediaCallBack() = default;
};

class ICaptureCallback {
 public:
  virtual void OnCaptureEvent(int32_t code, int32_t first, int32_t second, void* context) = 0;

 protected:
  ~ICaptureCallback() = default;
};

class IPlayerCallback {
 public:
  virtual void OnPlayError(void* context, int32_t code) = 0;
  virtual void OnPlayStatus(void* context, int32_t status, int32_t word) = 0;

 protected:
  ~IPlayerCallback() = default;
};

class IRoomCallBack {
 public:
  virtual void OnJoinRoom(RoomErrorCode code, void* context) = 0;
  virtual void OnSelfLeave(int32_t code, void* context) = 0;
  virtual void OnUserJoined(const char* user_id, void* context) = 0;
  virtual void OnUserLeft(const char* user_id, void* context) = 0;
  virtual void OnUserStartPublish(const char* user_id, const char* stream_id, void* context) = 0;
  virtual void OnUserStopPublish(const char* user_id, const char* stream_id, void* context) = 0;
  virtual void OnUserCameraState(const char* user_id, bool opened) = 0;

 protected:
  ~IRoomCallBack() = default;
};

class ITernDeviceStateCallback {
 public:
  virtual void OnDeviceState(DeviceInfo device, DeviceState state) = 0;

 protected:
  ~ITernDeviceStateCallback() = default;
};

// The own camera and microphone, and the publishing of the own stream.
class IRtcCapture {
 public:
  virtual int32_t SetCaptureCallback(ICaptureCallback* callback, void* context) = 0;
  virtual int32_t RegisterMediaCallback(int32_t kind, IMediaCallBack* callback, void* context) = 0;
  virtual void Uninit() = 0;
  virtual int32_t SelectMicrophone(const char* device_id) = 0;
  virtual int32_t SetEncodeSize(int32_t width, int32_t height, int32_t fps) = 0;
  virtual int32_t SetBitrate(int32_t bits_per_second) = 0;
  // Called after every camera selection.
  virtual int32_t ApplyCamera(int32_t reserved) = 0;
  // Called once at set-up.
  virtual int32_t Setup(int32_t mode, int32_t quality) = 0;
  virtual int32_t MuteLocalAudio(bool mute) = 0;
  // Before publishing.
  virtual int32_t StartCapture() = 0;
  // The two calls that stop the push, in this order.
  virtual int32_t StopSend() = 0;
  virtual int32_t StopCapture() = 0;
  // After publishing.
  virtual int32_t StartSend() = 0;
  virtual int32_t PublishStream(const char* stream_id) = 0;
  virtual int32_t MuteLocalVideo(bool off) = 0;
  virtual int32_t SelectCamera(const char* device_id) = 0;
  virtual int32_t SetCaptureSize(int32_t width, int32_t height, int32_t fps) = 0;
  // Every media record that reached the media callback is handed back here.
  virtual void ReturnMediaData(const MediaData& data) = 0;

 protected:
  ~IRtcCapture() = default;
};

// Plays one remote stream.
class IRtcPlayer {
 public:
  virtual int32_t SetPlayerCallback(IPlayerCallback* callback) = 0;
  virtual int32_t RegisterMediaCallback(int32_t kind, IMediaCallBack* callback, void* context) = 0;
  virtual int32_t MuteRemoteAudio(bool mute) = 0;
  virtual int32_t Setup(int32_t mode) = 0;
  virtual int32_t Start() = 0;
  virtual int32_t Stop() = 0;
  virtual void Uninit() = 0;
  virtual int32_t Open(const char* stream_id) = 0;
  virtual int32_t MuteRemoteVideo(bool mute) = 0;

 protected:
  ~IRtcPlayer() = default;
};

class IRoom {
 public:
  virtual int32_t SetRoomCallback(IRoomCallBack* callback, void* context) = 0;
  virtual void Uninit() = 0;
  virtual int32_t Join() = 0;
  virtual int32_t Leave() = 0;

 protected:
  ~IRoom() = default;
};

// The global functions of TernMedia.dll (named exports; see TernMedia.def).
extern "C" {
int32_t InitMediaSdk();
void UnInitMediaSdk();
int32_t SetMediaSdkLogPath(const char* path);
int32_t SetAppId(const char* app_id);
int32_t SetAGCEnable(bool enable);
IRtcCapture* CreateRtcCapture();
IRtcPlayer* CreateRtcPlayer(HWND window, int32_t x, int32_t y, int32_t width, int32_t height);
IRoom* CreateRoom();
int32_t SetDeviceStateCallback(ITernDeviceStateCallback* callback);
int32_t SetSpeakerDevice(const char* device_id);
int32_t SetConfId(const char* room_id);
int32_t SetUserId(const char* user_id);
int32_t SetUserName(const char* user_name);
int32_t GetCameraDeviceCount();
int32_t GetMicrophoneCount();
int32_t GetSpeakerDeviceCount();
bool GetCameraDevice(int32_t index, DeviceInfo* device);
bool GetMicrophone(int32_t index, DeviceInfo* device);
bool GetSpeakerDevice(int32_t index, DeviceInfo* device);
}

}  // namespace TernMediaSdk
