#pragma once
// The engine of type 0 ("rodi"): puts the lesson's room on an Agora channel
// (the channel is the "roomId" option, the numeric user id the own user id's
// leading number), reports presence, warnings, errors, quality and camera
// failures, hands captured and received pictures to the main window and the
// mixed sound to the highlight recorder, chooses devices and switches streams.
//
// Threads:
// - caller (GUI thread, host link's worker): Start, Config, Stop, StreamConfig
//   only store values and post to the task thread;
// - task thread (base): SDK set-up and release, start, config, stop, join and
//   leave, device lists and choice, stream switches, and the callbacks the SDK
//   makes that change state or call the SDK (posted to the priority list);
// - SDK threads: pictures, sound, quality reports, the own leave and rejoin,
//   and the log-only callbacks. They touch only the room registry, the picture
//   cache, the message sender, the log, process-wide events, the joined flag
//   and the leave-wait event.
//
// Source files: AgoraEngine.cpp (life cycle, join, leave), AgoraEngineEvents.cpp
// (callbacks, pictures, sound), AgoraEngineDevices.cpp (device lists and choice),
// AgoraEngineStreams.cpp (push/pull switches, audio options).
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Messages/NetQualityMessage.h"
#include "Util/QDeviceInfo.h"
#include "VideoEngine/Agora/AgoraRtcSdk.h"
#include "VideoEngine/BaseVideoEngine.h"

namespace zarn {

class CAgoraEngine : public agora::rtc::IRtcEngineEventHandler,
                     public agora::media::IVideoFrameObserver,
                     public agora::media::IAudioFrameObserver,
                     public CBaseVideoEngine {
 public:
  static constexpr const char* kEngineWord = "rodi";
  // Before a camera is switched on: wait this long at most for the previous
  // capture's release, then let the device settle.
  static constexpr DWORD kCaptureReleaseWaitMs = 2000;
  static constexpr DWORD kCameraSettleMs = 500;
  static constexpr DWORD kLeaveWaitMs = 1000;
  static constexpr int kCameraRetries = 20;
  static constexpr int kSlowJoinMs = 4000;
  static constexpr int kRecordingVolume = 204;

  explicit CAgoraEngine(HWND window);
  ~CAgoraEngine() override;

  // IVideoEngine
  void Start(const nlohmann::json& options, IVideoEngineCallback* callback) override;
  void Config(const nlohmann::json& options) override;
  void Stop() override;

  // CBaseVideoEngine (task thread)
  void Init() override;
  void Uninit() override;
  void SetPushStream(const PushStreamOption& option) override;
  void SetPullStream(const TArrary<PullStreamOption>& options, int count) override;
  void ApplyAudioConfig() override;

  // The handler's callbacks (SDK threads).
  void onWarning(int code, const char* text) override;
  void onError(int code, const char* text) override;
  void onOwnJoinSuccess(const char* channel, agora::rtc::uid_t uid, int elapsed_ms) override;
  void onOwnRejoinSuccess(const char* channel, agora::rtc::uid_t uid, int elapsed_ms) override;
  void onOwnLeave(const agora::rtc::RtcStats& stats) override;
  void onRemoteUserJoined(agora::rtc::uid_t uid, int elapsed_ms) override;
  void onRemoteUserOffline(agora::rtc::uid_t uid, int reason) override;
  void onConnectionInterrupted() override;
  void onConnectionLost() override;
  void onAudioQuality(agora::rtc::uid_t uid, int quality, unsigned short delay, unsigned short lost) override;
  void onNetworkQuality(agora::rtc::uid_t uid, int tx_quality, int rx_quality) override;
  void onActiveSpeaker(agora::rtc::uid_t uid) override;
  void onVideoStopped() override;
  void onUserMutedAudio(agora::rtc::uid_t uid, bool muted) override;
  void onUserMutedVideo(agora::rtc::uid_t uid, bool muted) override;
  void onUserEnabledVideo(agora::rtc::uid_t uid, bool enabled) override;
  void onAudioDeviceState(const char* device_id, int device_type, int device_state) override;
  void onCameraReady() override;
  void onVideoDeviceState(const char* device_id, int device_type, int device_state) override;
  void onRemoteVideoState(agora::rtc::uid_t uid, int state) override;
  void onUserVideoSwitch(agora::rtc::uid_t uid, bool on) override;
  void onRemoteAudioDelay(agora::rtc::uid_t uid, unsigned short delay, unsigned short lost,
                          unsigned short jitter) override;
  void onRemoteVideoDelay(agora::rtc::uid_t uid, unsigned short delay, unsigned short lost,
                          unsigned short jitter) override;

  // The frame observers (SDK threads). Always true.
  bool onCaptureVideoFrame(agora::media::VideoFrame& frame) override;
  bool onRenderVideoFrame(unsigned int uid, agora::media::VideoFrame& frame) override;
  bool onRecordAudioFrame(agora::media::AudioFrame& frame) override { return true; }
  bool onPlaybackAudioFrame(agora::media::AudioFrame& frame) override { return true; }
  bool onMixedAudioFrame(agora::media::AudioFrame& frame) override;
  bool onUserAudioFrame(unsigned int uid, agora::media::AudioFrame& frame) override { return true; }

  virtual void JoinChannel();
  virtual void LeaveChannel();

  // --- choices without side effects (also for tests) ---

  // The SDK's numeric user id of an own (bare) user id: its leading decimal
  // number. False when it has none or the number exceeds 32 bits.
  static bool SdkUserId(const std::string& user_id, agora::rtc::uid_t* uid);
  // The device id to use of a kind (QDeviceType) from the SDK's devices, the
  // store's devices and the keywords; empty when nothing matches.
  static std::string PickDevice(int type, const std::vector<QDeviceInfo>& sdk_devices,
                                const std::vector<QDeviceInfo>& stored, const std::vector<std::string>& keywords,
                                bool windows_xp);
  // A copy of the first entry with exactly that id; empty name and id when none.
  static QDeviceInfo FindDeviceById(const std::string& id, const std::vector<QDeviceInfo>& list);
  // An audio option as a switch: booleans as they are, numbers on exactly at 1
  // (floats cut first), null/object/array off. False for a text (not a switch).
  static bool ReadAudioSwitch(const nlohmann::json& value, bool* on);
  // The SDK log's name for the user, lesson, time and version; empty unless all three texts are set.
  static std::string SdkLogName(const std::string& logs_dir, const std::string& user_id,
                                const std::string& lesson_plan_id, int64_t start_ms, const std::string& offset_text,
                                const std::string& version);

 private:
  // Task-thread bodies.
  void init();
  void uninit();
  void doStart(const nlohmann::json& options);
  void doConfig(const nlohmann::json& options);
  // video_on: the own video switch when Stop was called.
  void doStop(bool video_on);
  void cbWarning(int code, const std::string& text);
  void cbError(int code, const std::string& text);
  void cbLocalJoined(const std::string& channel, agora::rtc::uid_t uid, int elapsed_ms);
  void cbRemoteJoined(agora::rtc::uid_t uid, int elapsed_ms);
  void cbUserOffline(agora::rtc::uid_t uid, int reason);
  void cbAudioDeviceStateChanged(const std::string& device_id, int device_type, int device_state);
  void cbVideoDeviceStateChanged(const std::string& device_id, int device_type, int device_state);

  // Devices (task thread).
  bool ListRecordingDevices(std::vector<QDeviceInfo>& list);
  bool ListPlaybackDevices(std::vector<QDeviceInfo>& list);
  bool ListCameras(std::vector<QDeviceInfo>& list);
  bool ListDevices(agora::rtc::IDeviceCollection* collection, std::vector<QDeviceInfo>& list);
  template <typename Manager>
  bool EnsureManager(int id, Manager*& manager);
  bool EnsureAudioDeviceManager();
  bool EnsureVideoDeviceManager();
  void ParseVideoDevices(const nlohmann::json& options);
  std::string SelectMicrophone();
  std::string SelectSpeaker();
  std::string SelectCamera();
  std::vector<QDeviceInfo> StoredDevices(int type);
  void SaveCurrentDevices();

  // Pull switches of one user (task thread).
  void ApplyPullOption(agora::rtc::IRtcEngineParameter* parameters, const PullStreamOption& option,
                       const std::vector<PullStreamOption>& listed);
  void SetRemoteVideo(agora::rtc::IRtcEngineParameter* parameters, agora::rtc::uid_t uid, bool on);
  void SetRemoteAudio(agora::rtc::IRtcEngineParameter* parameters, agora::rtc::uid_t uid, bool on);

  // SDK helpers (task thread). The parameter interface is queried per use and released after.
  agora::rtc::IRtcEngineParameter* QueryParameters();
  // Texts go to the SDK exactly as written here (member order included).
  static int SetParameters(agora::rtc::IRtcEngineParameter* parameters, const std::string& text);
  static int SetParameter(agora::rtc::IRtcEngineParameter* parameters, const char* key, const std::string& text);
  // {"uid":<id>,"mute":M}, the value of "rtc.video.mute_peer" and "rtc.audio.mute_peer".
  static std::string MutePeerText(agora::rtc::uid_t uid, bool mute);
  // The remote stream type text, written exactly so (a blank after the first comma).
  static std::string RemoteStreamText(agora::rtc::uid_t uid);
  static int SetCaptureSwitches(agora::rtc::IRtcEngineParameter* parameters, bool on);
  void SetOwnVideo(agora::rtc::IRtcEngineParameter* parameters, bool on);
  void SetOwnAudio(agora::rtc::IRtcEngineParameter* parameters, bool on);
  void SetLogFile(agora::rtc::IRtcEngineParameter* parameters, const std::string& path);
  void RenameSdkLog();
  void RegisterObservers(bool on);
  // Waits for the last capture's release, then lets the camera settle.
  void WaitForCaptureRelease();

  // Quality reports (SDK threads): whether the user's report is due (stamp per
  // user, one interval for all five reports), and the message they start from.
  bool QualityDue(agora::rtc::uid_t uid, uint64_t* now, std::string* user);
  static NetQualityMessage QualityMessage(const std::string& user, uint64_t timestamp);

  // Shared by the picture and sound paths (SDK threads).
  bool DeliverPicture(const std::string& user, agora::media::VideoFrame& frame, const char* what);
  // The text of a user in reports: decimal, or the own bare id for 0.
  static std::string UserText(agora::rtc::uid_t uid);
  static std::string CodeText(int code);
  // Sends a "VideoAck" of this engine.
  static void SendVideoAck(uint32_t status, const std::string& description, const std::string& user_id,
                           uint32_t elapsed);

  HWND window_;
  agora::rtc::IRtcEngine* engine_ = nullptr;
  agora::rtc::IAudioDeviceManager* audio_devices_ = nullptr;
  agora::rtc::IVideoDeviceManager* video_devices_ = nullptr;
  std::string app_id_;
  std::string sdk_log_path_;
  int64_t start_time_ms_ = 0;
  std::atomic<int> camera_retries_{0};
  std::vector<std::string> camera_keywords_;
  std::vector<agora::rtc::uid_t> joined_users_;
  std::vector<QDeviceInfo> microphones_;
  std::vector<QDeviceInfo> speakers_;
  std::vector<QDeviceInfo> cameras_;

  // Signalled by the own leave while JoinChannel waits for it.
  std::mutex leave_wait_lock_;
  HANDLE leave_wait_ = nullptr;
};

}  // namespace zarn
