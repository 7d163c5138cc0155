#pragma once
// The stand-in of the Agora RTC SDK's engine object: it answers the engine's
// calls as the service would, from a scenario (standins/kit/Scenario.h), and
// journals every call and callback. Beside the kit's words its timeline knows:
//   "warning" {code, text?}, "error" {code, text?} (1003 also stops the camera
//   and reports the own video off first; "failAgain": n makes the next n
//   enableVideo calls fail the same way, as a camera that stays broken), "networkQuality" {uid, tx, rx},
//   "audioQuality" {uid, quality, delay, lost}, "remoteAudioDelay" and
//   "remoteVideoDelay" {uid, delay, lost}, "videoFreeze" {uid, state = 2},
//   "userVideoSwitch" {uid, on}, "activeSpeaker" {uid}, "rejoin",
//   "connectionInterrupted", "connectionLost", "cameraReady", "videoStopped",
//   "deviceState" {kind, id, state}; "deviceAdded" reports state 1 and
//   "deviceRemoved" state 8 unless the entry gives "state".
// Parameters it acts on: "rtc.video.capture" (the camera runs or not),
// "rtc.video.mute_peer" and "rtc.audio.mute_peer" (a user's pictures or sound
// stop), "rtc.log_file" (where its log goes).
//
// Threads: the caller's (every call, answered at once); the event thread (all
// event callbacks, the scenario's timeline); the media thread (pictures and
// sound). release(true) stops and joins both before it returns.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "VideoEngine/Agora/AgoraRtcSdk.h"
#include "standins/kit/DeviceSet.h"
#include "standins/kit/Journal.h"
#include "standins/kit/MediaPump.h"
#include "standins/kit/RemoteUsers.h"
#include "standins/kit/Scenario.h"
#include "standins/kit/SdkLog.h"
#include "standins/kit/Timeline.h"

namespace zarn::standin {

class AgoraStandInEngine final : public agora::rtc::IRtcEngine {
 public:
  AgoraStandInEngine();

  int initialize(const agora::rtc::RtcEngineContext& context) override;
  int queryInterface(int id, void** out) override;
  int enableVideo() override;
  int enableAudio() override;
  int setVideoProfile(int profile, bool swap_width_and_height) override;
  int setVideoMode(int first, int second) override;
  int joinChannel(const char* token, const char* channel, const char* info, agora::rtc::uid_t uid) override;
  int leaveChannel() override;
  void release(bool sync) override;

  // Behind the interfaces queryInterface hands out.
  int SetParameters(const char* json);
  int SetParameter(const char* key, const char* value);
  int SetString(const char* key, const char* value);
  int ConvertPath(const char* path, agora::rtc::IText** result);
  int SetProfile(const char* json, bool merge);
  agora::rtc::IDeviceCollection* Enumerate(DeviceKind kind, const char* call);
  int SetDevice(DeviceKind kind, const char* id, const char* call);
  int GetDevice(DeviceKind kind, char* id, const char* call);
  int SetRecordingVolume(int volume);
  int RegisterAudioObserver(agora::media::IAudioFrameObserver* observer);
  int RegisterVideoObserver(agora::media::IVideoFrameObserver* observer);
  void ReleaseInterface(const char* name);

 private:
  enum Tag { kStartTag = 1, kRoomTag = 2 };
  ~AgoraStandInEngine();

  int Answer(const char* call, const nlohmann::json& args, int result);
  // Scheduled entries of one anchor on the event thread.
  void Schedule(TimelineEntry::Anchor anchor, int tag);
  void OnEvent(const nlohmann::json& entry);
  void OnDeviceEvent(const nlohmann::json& entry);
  // The camera stops: own video off, then error 1003 (event thread).
  void FailCamera(const std::string& text);
  // Journals a callback and runs it when a handler is set (event thread).
  template <typename F>
  void Fire(const char* name, const nlohmann::json& args, F call);
  void Log(const std::string& text) { log_.Line(journal_.NowMs(), text); }

  Scenario scenario_;
  Journal journal_;
  SdkLog log_;
  DeviceSet devices_;
  RemoteUsers users_;
  Timeline events_{"events"};
  std::unique_ptr<MediaPump> media_;

  std::atomic<agora::rtc::IRtcEngineEventHandler*> handler_{nullptr};
  std::atomic<agora::media::IVideoFrameObserver*> video_observer_{nullptr};
  std::atomic<agora::media::IAudioFrameObserver*> audio_observer_{nullptr};
  std::atomic<bool> initialized_{false};
  std::atomic<bool> video_enabled_{false};
  std::atomic<bool> capture_on_{true};
  std::atomic<bool> camera_failed_{false};
  std::atomic<int> camera_failures_left_{0};
  std::atomic<bool> in_room_{false};  // own join reported and not left

  std::mutex room_lock_;
  bool in_channel_ = false;  // from a join call to the next leave call
  std::string channel_;
  agora::rtc::uid_t uid_ = 0;
  int64_t joined_at_ms_ = 0;
};

}  // namespace zarn::standin
