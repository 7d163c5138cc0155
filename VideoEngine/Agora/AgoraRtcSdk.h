#pragma once
// Our description of the boundary of the Agora RTC SDK (agora_rtc_sdk.dll):
// the two exports the engine takes by ordinal, the engine object and the four
// interfaces it hands out by number, and the three callback interfaces the
// engine implements. Only what the engine uses is described; slot order is
// what both sides of the boundary agree on, so never reorder a declaration.
//
// Results are 32-bit integers, 0 meaning success. Texts are UTF-8. Ids and
// names the device managers hand out fit a 512-byte buffer with its zero.
// Objects handed out are released through their own release(), never deleted.
#include <cstdint>

namespace agora {

namespace rtc {

using uid_t = unsigned int;  // user ids are unsigned 32-bit numbers; 0 means the own user in reports

constexpr int kMaxDeviceIdLength = 512;

// Numbers of IRtcEngine::queryInterface.
enum InterfaceId : int {
  kAudioDeviceManagerId = 1,
  kVideoDeviceManagerId = 2,
  kParameterInterfaceId = 3,
  kMediaEngineId = 4,
};

// Device kinds and states of the device-state callbacks.
enum MediaDeviceType : int {
  kAudioPlaybackDevice = 0,
  kAudioRecordingDevice = 1,
  kVideoRenderDevice = 2,
  kVideoCaptureDevice = 3,
};
enum MediaDeviceState : int {
  kDeviceStateActive = 1,
  kDeviceStateDisabled = 2,
  kDeviceStateNotPresent = 4,
  kDeviceStateUnplugged = 8,
};

// Remote video states of IRtcEngineEventHandler::onRemoteVideoState.
enum RemoteVideoState : int {
  kRemoteVideoRunning = 1,
  kRemoteVideoFrozen = 2,
};

// Reasons of IRtcEngineEventHandler::onRemoteUserOffline.
enum UserOfflineReason : int {
  kOfflineQuit = 0,
  kOfflineDropped = 1,  // timed out
};

// Codes the engine acts on.
enum WarningCode : int {
  kWarnNoChannelResources = 103,
  kWarnLookupTimeout = 104,
  kWarnOpenChannelTimeout = 105,
  kWarnOpenChannelRejected = 107,
};
enum ErrorCode : int {
  kErrCameraStartFailed = 1003,
};

struct RtcStats {
  unsigned int duration;  // seconds in the channel
  unsigned int txBytes;
  unsigned int rxBytes;
  unsigned short txKBitRate;
  unsigned short rxKBitRate;
  unsigned int userCount;
  double cpuAppUsage;
  double cpuTotalUsage;
};

// The SDK's callbacks. The SDK calls them on its own threads, never from inside
// a call the engine made; every operation has an empty default.
class IRtcEngineEventHandler {
 public:
  virtual void onWarning(int code, const char* text) {}
  virtual void onError(int code, const char* text) {}
  virtual void onOwnJoinSuccess(const char* channel, uid_t uid, int elapsed_ms) {}
  virtual void onOwnRejoinSuccess(const char* channel, uid_t uid, int elapsed_ms) {}
  virtual void onOwnLeave(const RtcStats& stats) {}
  virtual void onRemoteUserJoined(uid_t uid, int elapsed_ms) {}
  virtual void onRemoteUserOffline(uid_t uid, int reason) {}
  virtual void onConnectionInterrupted() {}
  virtual void onConnectionLost() {}
  virtual void onAudioQuality(uid_t uid, int quality, unsigned short delay, unsigned short lost) {}
  virtual void onNetworkQuality(uid_t uid, int tx_quality, int rx_quality) {}
  virtual void onActiveSpeaker(uid_t uid) {}
  virtual void onVideoStopped() {}
  virtual void onUserMutedAudio(uid_t uid, bool muted) {}
  virtual void onUserMutedVideo(uid_t uid, bool muted) {}
  virtual void onUserEnabledVideo(uid_t uid, bool enabled) {}
  virtual void onAudioDeviceState(const char* device_id, int device_type, int device_state) {}
  virtual void onCameraReady() {}
  virtual void onVideoDeviceState(const char* device_id, int device_type, int device_state) {}
  virtual void onRemoteVideoState(uid_t uid, int state) {}
  virtual void onUserVideoSwitch(uid_t uid, bool on) {}
  virtual void onRemoteAudioDelay(uid_t uid, unsigned short delay, unsigned short lost, unsigned short jitter) {}
  virtual void onRemoteVideoDelay(uid_t uid, unsigned short delay, unsigned short lost, unsigned short jitter) {}

 protected:
  ~IRtcEngineEventHandler() = default;  // the SDK never deletes the handler
};

// initialize's record; the words after the window handle stay zero.
struct RtcEngineContext {
  IRtcEngineEventHandler* eventHandler;
  const char* appId;
  void* windowHandle;
  void* reserved[4];
};

// A text the SDK made; the receiver releases it.
class IText {
 public:
  virtual const char* text() = 0;
  virtual void release() = 0;

 protected:
  ~IText() = default;
};

// Devices of one kind, in the SDK's order.
class IDeviceCollection {
 public:
  virtual int getCount() = 0;
  // name and id: buffers of kMaxDeviceIdLength bytes.
  virtual int getDevice(int index, char* name, char* id) = 0;
  virtual void release() = 0;

 protected:
  ~IDeviceCollection() = default;
};

class IAudioDeviceManager {
 public:
  virtual IDeviceCollection* enumeratePlaybackDevices() = 0;
  virtual IDeviceCollection* enumerateRecordingDevices() = 0;
  virtual int setPlaybackDevice(const char* id) = 0;
  virtual int setRecordingDevice(const char* id) = 0;
  virtual int setRecordingDeviceVolume(int volume) = 0;
  // id: a buffer of kMaxDeviceIdLength bytes.
  virtual int getPlaybackDevice(char* id) = 0;
  virtual int getRecordingDevice(char* id) = 0;
  virtual void release() = 0;

 protected:
  ~IAudioDeviceManager() = default;
};

class IVideoDeviceManager {
 public:
  virtual IDeviceCollection* enumerateVideoDevices() = 0;
  virtual int setDevice(const char* id) = 0;
  virtual int getDevice(char* id) = 0;
  virtual void release() = 0;

 protected:
  ~IVideoDeviceManager() = default;
};

// Settings as JSON texts.
class IRtcEngineParameter {
 public:
  virtual void release() = 0;
  // One JSON object of settings.
  virtual int setParameters(const char* json) = 0;
  // One setting whose value is a JSON text.
  virtual int setParameter(const char* key, const char* json_value) = 0;
  virtual int setString(const char* key, const char* value) = 0;
  // The path in the form the SDK's file functions take; result released by the caller.
  virtual int convertPath(const char* path, IText** result) = 0;
  virtual int setProfile(const char* json, bool merge) = 0;

 protected:
  ~IRtcEngineParameter() = default;
};

// The SDK engine object (export ordinal 2).
class IRtcEngine {
 public:
  virtual int initialize(const RtcEngineContext& context) = 0;
  // *out receives the interface of that number (InterfaceId); the caller releases it.
  virtual int queryInterface(int id, void** out) = 0;
  virtual int enableVideo() = 0;
  virtual int enableAudio() = 0;
  virtual int setVideoProfile(int profile, bool swap_width_and_height) = 0;
  virtual int setVideoMode(int first, int second) = 0;
  // token may be null; info is passed null by the engine.
  virtual int joinChannel(const char* token, const char* channel, const char* info, uid_t uid) = 0;
  virtual int leaveChannel() = 0;
  // Stops every SDK thread before it returns (sync true); no callback comes afterwards.
  virtual void release(bool sync) = 0;

 protected:
  ~IRtcEngine() = default;
};

}  // namespace rtc

namespace media {

// One I420 picture: full-size Y plane, half-size U and V planes.
struct VideoFrame {
  int width;
  int height;
  int yStride;
  int uStride;
  int vStride;
  const uint8_t* yBuffer;
  const uint8_t* uBuffer;
  const uint8_t* vBuffer;
  int rotation;  // degrees: 0, 90, 180 or 270
};

enum AudioFrameType : int { kPcm16 = 0 };

struct AudioFrame {
  int type;     // AudioFrameType
  int samples;  // per channel
  int channels;
  int samplesPerSec;
  const void* buffer;  // samples * channels interleaved values
};

// Every callback returns true; frames are valid only during the call.
class IVideoFrameObserver {
 public:
  virtual bool onCaptureVideoFrame(VideoFrame& frame) = 0;
  virtual bool onRenderVideoFrame(unsigned int uid, VideoFrame& frame) = 0;

 protected:
  ~IVideoFrameObserver() = default;
};

class IAudioFrameObserver {
 public:
  virtual bool onRecordAudioFrame(AudioFrame& frame) = 0;
  virtual bool onPlaybackAudioFrame(AudioFrame& frame) = 0;
  // The mixed audio of the channel.
  virtual bool onMixedAudioFrame(AudioFrame& frame) = 0;
  virtual bool onUserAudioFrame(unsigned int uid, AudioFrame& frame) = 0;

 protected:
  ~IAudioFrameObserver() = default;
};

class IMediaEngine {
 public:
  virtual void release() = 0;
  // Null unregisters.
  virtual int registerAudioFrameObserver(IAudioFrameObserver* observer) = 0;
  virtual int registerVideoFrameObserver(IVideoFrameObserver* observer) = 0;

 protected:
  ~IMediaEngine() = default;
};

}  // namespace media

}  // namespace agora

// The two exports, taken by ordinal through the import library of
// agora_rtc_sdk.def (2: create the engine object; 4: the text of a code).
extern "C" {
agora::rtc::IRtcEngine* AgoraCreateRtcEngine();
const char* AgoraCodeText(int code);
}
