#pragma once
// The engine of type 2 ("zego"): logs in to the lesson's room through the Zego
// LiveRoom SDK, publishes the own audio and video by the host's push switches,
// plays the remote streams the pull options ask for, chooses and follows
// devices, hands rendered pictures to the main window and recorded sound to the
// highlight recorder, and tells the host of failures ("VideoAck") and of bad
// network quality ("netQuality").
//
// Threads:
// - caller (GUI thread, host link's worker): Start, Config, Stop, StreamConfig
//   only store values and post to the task thread;
// - task thread (base): SDK set-up and release, start, stop, the handlers the
//   SDK callbacks post (priority list), device choice and setters, push/pull
//   switches. All SDK calls are made here; micId/speakerId/cameraId, streamId,
//   roomId and loginTick are only touched here;
// - SDK threads: the callbacks. They log, copy and post; pictures, quality
//   reports and recorded sound are handled on the SDK thread itself and touch
//   only the locked lists, the room registry, the picture cache, the message
//   sender and the recorder.
//
// Source files: ZegoEngine.cpp (life cycle, set-up, start, stop),
// ZegoEngineRoom.cpp (login result, publishing, users, logout),
// ZegoEngineStreams.cpp (playing and pictures), ZegoEngineCallbacks.cpp (the
// SDK's callbacks and their event log), ZegoEngineQuality.cpp (quality and
// recorded sound), ZegoEngineDevices.cpp (device choice and setters).
#include <windows.h>

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Records/TArrary.h"
#include "Util/QDeviceInfo.h"
#include "Util/WinHandle.h"
#include "VideoEngine/BaseVideoEngine.h"
#include "VideoEngine/Zego/ZegoLiveRoomSdk.h"

namespace zarn {

class CZegoEngine : public ZEGO::LIVEROOM::IRoomCallback,
                    public ZEGO::LIVEROOM::IIMCallback,
                    public ZEGO::LIVEROOM::IAVEngineCallback,
                    public ZEGO::AV::IZegoDeviceStateCallback,
                    public ZEGO::LIVEROOM::IZegoVideoRenderCallback,
                    public ZEGO::AV::IZegoAudioRecordCallback,
                    public ZEGO::LIVEROOM::ILivePublisherCallback,
                    public ZEGO::LIVEROOM::ILivePlayerCallback,
                    public AVE::AudioCaptureCallback,
                    public CBaseVideoEngine {
 public:
  using StreamInfo = ZEGO::COMMON::ZegoStreamInfo;
  using UserInfo = ZEGO::COMMON::ZegoUserInfo;
  using SharedStream = std::shared_ptr<StreamInfo>;
  using StreamArray = std::shared_ptr<TArrary<StreamInfo>>;
  using UserArray = std::shared_ptr<TArrary<UserInfo>>;

  static constexpr const char* kEngineWord = "zego";
  // The init result normally comes within a second; a set-up that waits longer
  // gives up rather than holding every later task of the engine.
  static constexpr DWORD kInitWaitMs = 10000;
  static constexpr DWORD kCaptureReleaseWaitMs = 2000;
  static constexpr DWORD kCameraSettleMs = 500;
  static constexpr DWORD kSlowLoginMs = 4000;
  static constexpr int kRecordSampleRate = 16000;
  static constexpr int kRecordChannels = 1;
  static constexpr int kAppSignLength = 32;

  explicit CZegoEngine(HWND window);
  ~CZegoEngine() override;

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

  // IRoomCallback (SDK threads)
  void OnInitSDK(int error) override;
  void OnLoginRoom(int error, const char* room_id, const StreamInfo* streams, unsigned int count) override;
  void OnLogoutRoom(int error, const char* room_id) override;
  void OnKickOut(int reason, const char* room_id) override;
  void OnDisconnect(int error, const char* room_id) override;
  void OnReconnect(int error, const char* room_id) override;
  void OnTempBroken(int error, const char* room_id) override;
  void OnStreamUpdated(ZEGO::COMMON::ZegoStreamUpdateType type, const StreamInfo* streams, unsigned int count,
                       const char* room_id) override;
  void OnStreamExtraInfoUpdated(const StreamInfo* streams, unsigned int count, const char* room_id) override;
  void OnCustomCommand(int error, int request_seq, const char* room_id) override;
  void OnRecvCustomCommand(const char* user_id, const char* user_name, const char* content,
                           const char* room_id) override;
  // The room callback's destructor slot: destroys the engine, and frees it when flags say so.
  void* ScalarDeletingDestructor(unsigned int flags) override;
  // Own operations after the room callbacks (task thread).
  virtual void SetUser();
  virtual void LoginRoom();
  virtual void LogoutRoom();

  // IIMCallback
  void OnUserListChanged(const UserInfo* users, unsigned int count, ZEGO::COMMON::ZegoUserUpdateType type) override;
  // IAVEngineCallback
  void OnAVEngineStop() override;
  // IZegoDeviceStateCallback
  void OnAudioDeviceStateChanged(ZEGO::AV::AudioDeviceType type, ZEGO::AV::DeviceInfo* device,
                                 ZEGO::AV::DeviceState state) override;
  void OnVideoDeviceStateChanged(ZEGO::AV::DeviceInfo* device, ZEGO::AV::DeviceState state) override;
  void OnAudioVolumeChanged(ZEGO::AV::AudioDeviceType type, const char* device_id, ZEGO::AV::VolumeType volume_type,
                            unsigned int volume, bool muted) override;
  void OnDeviceError(const char* device_name, int error) override;
  // IZegoVideoRenderCallback
  void OnVideoDataCallback(const unsigned char* data, unsigned int length, const char* stream_id, int width, int height,
                           int strides[4]) override;
  // IZegoAudioRecordCallback
  void OnAudioRecordData(const unsigned char* data, int length, int sample_rate, int channels, int bit_depth,
                         unsigned int type) override;
  // ILivePublisherCallback
  void OnPublishStateUpdate(int state, const char* stream_id,
                            const ZEGO::COMMON::ZegoPublishingStreamInfo& info) override;
  void OnJoinLiveRequest(int seq, const char* from_user_id, const char* from_user_name, const char* room_id) override;
  void OnInviteJoinLiveResponse(int result, const char* from_user_id, const char* from_user_name, int seq) override;
  void OnEndJoinLive(int result, int seq, const char* room_id) override;
  void OnPublishQualityUpdate(const char* stream_id, ZEGO::AV::ZegoPublishQuality quality) override;
  void OnCaptureVideoSizeChanged(int index, int width, int height) override;
  void OnMainCaptureVideoSizeChanged(int width, int height) override;
  // ILivePlayerCallback
  void OnPlayStateUpdate(int state, const char* stream_id) override;
  void OnPlayQualityUpdate(const char* stream_id, ZEGO::AV::ZegoPlayQuality quality) override;
  void OnJoinLiveResponse(int result, const char* from_user_id, const char* from_user_name, int seq) override;
  void OnRecvEndJoinLiveCommand(const char* from_user_id, const char* from_user_name, const char* room_id) override;
  void OnInviteJoinLiveRequest(int seq, const char* from_user_id, const char* from_user_name,
                               const char* room_id) override;

  // --- choices without side effects (also for tests) ---

  // The id before its last "_" when the whole id is two non-blank parts joined by "_"; else the id.
  static std::string BareUserId(const std::string& id);
  // The device among sdk whose name holds a preferred name (upper-cased), else
  // whose id holds a valid device's id, else the first; empty when sdk is.
  static QDeviceInfo ChooseDevice(int kind, const std::vector<QDeviceInfo>& sdk,
                                  const std::vector<std::string>& preferred, const std::vector<QDeviceInfo>& valid);
  // Fills list from options[key] when that is an array (text elements only); otherwise leaves it.
  static void ReadNames(const nlohmann::json& options, const char* key, std::vector<std::string>& list);
  // The event-log line of the SDK callbacks: {"E":0,"M":object,"T":"I"}.
  static std::string EventLogText(const nlohmann::json& object);

 private:
  // Task-thread bodies.
  void init();
  void uninit();
  void doStart(const nlohmann::json& options);
  void doStop();
  // Waits for the init result, at most kInitWaitMs.
  void WaitForInit();

  // Handlers the SDK callbacks post (task thread).
  void HandleInitSDK(int error);
  void HandleAVEngineStop();
  void HandleLoginRoom(int error, const std::string& room_id, const StreamArray& streams);
  void HandleLogoutRoom(int error, const std::string& room_id);
  void HandleStreamUpdate(int type, const StreamArray& streams, const std::string& room_id);
  void HandleUserUpdate(const UserArray& users, int type);
  void HandlePublishState(int state, const std::string& stream_id);
  void HandlePlayState(int state, const std::string& stream_id);
  void HandleAudioDeviceChange(int type, int state);
  void HandleVideoDeviceChange(int state);

  // Room and streams (task thread).
  void Publish(const std::string& room_id);
  // Plays the stream when its user's pull option wants audio or video. The caller holds playing_lock_.
  void PlayByPullOptions(const SharedStream& stream, const std::vector<PullStreamOption>& options);
  void PlayStream(const SharedStream& stream, bool audio, bool video);
  void ApplyPullOption(const PullStreamOption& option, const std::vector<PullStreamOption>& previous);
  // stride: bytes from one row to the next (0, or less than a row: rows follow each other).
  void ShowVideoData(const unsigned char* data, unsigned int length, const char* stream_id, int width, int height,
                     int stride);

  // Devices (task thread).
  void ReadDeviceNames(const nlohmann::json& options);
  std::vector<QDeviceInfo> EnumMics();
  std::vector<QDeviceInfo> EnumSpeakers();
  std::vector<QDeviceInfo> EnumCameras();
  std::vector<QDeviceInfo> LoadValidDevices(int kind);
  QDeviceInfo ChooseMic();
  QDeviceInfo ChooseSpeaker();
  QDeviceInfo ChooseCamera();
  void SetMicDevice(QDeviceInfo device);
  void SetSpeakerDevice(QDeviceInfo device);
  void SetCameraDevice(QDeviceInfo device);
  // The answer and event of a device that cannot be put to use; kind a QDeviceType.
  void DeviceFailed(int kind);
  void WaitForCaptureRelease();

  static void LogEvent(const nlohmann::json& object);
  void LogRoomEvent(const char* function, int error, const char* room_id);
  // A "VideoAck" of this engine for the own bare user id.
  static void SendVideoAck(uint32_t status, const char* description);

  HWND window_;
  uint32_t appId_ = 0;
  std::vector<unsigned char> appSign_;
  std::string userId;
  std::string streamId;
  DWORD loginTick = 0;
  std::string micId, speakerId, cameraId;
  std::string roomId;

  std::mutex playingLock;
  std::list<SharedStream> playingStreams;
  // The preview's stream id prefix ("s-win-<user>-"), read by the render thread.
  std::string previewPrefix_;
  std::mutex usersLock;
  std::list<std::string> roomUsers;
  std::mutex streamsLock;
  std::list<SharedStream> remoteStreams;

  std::vector<std::string> cameraNames, micNames, speakerNames;

  // Held while the set-up waits for the init result; OnInitSDK signals it.
  std::mutex initLock;
  UniqueHandle initEvent;
};

}  // namespace zarn
