#pragma once
// The engine of type 3 ("tern"): joins the lesson's room through the Tern
// media SDK, publishes the own camera and microphone as one stream, plays the
// streams of remote users in a pool of players that only grows, hands the
// pictures to the main window and the sound to the highlight recorder, and
// reports presence and camera or microphone failures. It reports no network
// quality and uses no engine option but "roomId" and "videoDevices".
//
// Threads:
// - caller (host link's worker): Start, Config, Stop, StreamConfig only store
//   values and post to the task thread (Stop also empties the preferred camera
//   names under the slot lock);
// - task thread (base): SDK set-up and release, join, publishing, players,
//   device choice and device changes, and the room and device callbacks
//   (posted to the normal list);
// - SDK threads: media data, capture events and the log-only callbacks. They
//   read only the started flag, the callback and the context they are given.
// The slot lock guards the player slots and the preferred camera names.
//
// Source files: TernEngine.cpp (life cycle, join, push and pulls, callbacks),
// TernEngineDevices.cpp (device choice, camera selection, device changes).
#include <windows.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Util/QDeviceInfo.h"
#include "VideoEngine/BaseVideoEngine.h"
#include "VideoEngine/Tern/TernMediaSdk.h"

namespace zarn {

class TernEngine : public TernMediaSdk::IMediaCallBack,
                   public TernMediaSdk::ICaptureCallback,
                   public TernMediaSdk::IPlayerCallback,
                   public TernMediaSdk::IRoomCallBack,
                   public TernMediaSdk::ITernDeviceStateCallback,
                   public CBaseVideoEngine {
 public:
  static constexpr const char* kEngineWord = "tern";
  static constexpr int kCaptureWidth = 320;
  static constexpr int kCaptureHeight = 240;
  static constexpr int kCaptureFps = 15;
  static constexpr int kBitrate = 120000;
  static constexpr int kInitialPlayers = 2;
  static constexpr DWORD kCaptureReleaseWaitMs = 2000;

  // A player and the remote stream it plays; free while the user id is empty.
  // The user id comes first: the SDK hands the slot back as the context of
  // its media data, and the engine reads the user from it.
  struct PlayerSlot {
    std::string user_id;
    std::string stream_id;
    TernMediaSdk::IRtcPlayer* player = nullptr;
  };

  explicit TernEngine(HWND window);
  ~TernEngine() override;

  // IVideoEngine
  void Start(const nlohmann::json& options, IVideoEngineCallback* callback) override;
  void Config(const nlohmann::json&) override {}
  void Stop() override;

  // CBaseVideoEngine (task thread)
  void Init() override;
  void Uninit() override;
  void SetPushStream(const PushStreamOption& option) override;
  void SetPullStream(const TArrary<PullStreamOption>& options, int count) override;
  void ApplyAudioConfig() override {}

  // SDK callbacks (SDK threads).
  void OnMediaData(TernMediaSdk::MediaData data, void* context) override;
  void OnCaptureEvent(int32_t code, int32_t first, int32_t second, void* context) override;
  void OnPlayError(void* context, int32_t code) override;
  void OnPlayStatus(void* context, int32_t status, int32_t word) override;
  void OnJoinRoom(TernMediaSdk::RoomErrorCode code, void* context) override;
  void OnSelfLeave(int32_t code, void* context) override;
  void OnUserJoined(const char* user_id, void* context) override;
  void OnUserLeft(const char* user_id, void* context) override;
  void OnUserStartPublish(const char* user_id, const char* stream_id, void* context) override;
  void OnUserStopPublish(const char* user_id, const char* stream_id, void* context) override;
  void OnUserCameraState(const char* user_id, bool opened) override;
  void OnDeviceState(TernMediaSdk::DeviceInfo device, TernMediaSdk::DeviceState state) override;

  // --- choices without side effects (also for tests) ---

  // The device id to use of a kind (QDeviceType) among the SDK's devices (in
  // index order): the last matching preferred camera name, else the first
  // stored device found (stored: empty when the kind is not to use them),
  // else the flagged device, else the first.
  static std::string PickDevice(int kind, const std::vector<TernMediaSdk::DeviceInfo>& devices,
                                const std::vector<std::string>& preferred, const std::vector<QDeviceInfo>& stored);
  // Samples per channel of an audio block; 0 (drop the block) when it has no
  // channel or no whole sample.
  static uint32_t AudioSamples(int32_t bytes, int32_t channels);
  // "s-win-" + user + "-" + room.
  static std::string OwnStreamId(const std::string& user_id, const std::string& room_id);

 private:
  // Task-thread bodies.
  void init();
  void uninit();
  void doStart(const nlohmann::json& options);
  void doStop();
  void Join(const std::string& user_id, const std::string& room_id);
  void cbJoinRoom(int code);
  void cbSelfLeave(int code);
  void cbUserJoined(const std::string& user_id);
  void cbUserLeft(const std::string& user_id);
  void cbUserStartPublish(const std::string& user_id, const std::string& stream_id);
  void cbUserStopPublish(const std::string& user_id, const std::string& stream_id);
  void cbDeviceState(const TernMediaSdk::DeviceInfo& device, int state);
  void Push(bool video, bool audio);
  void StopPush();
  void StartPull(const std::string& user_id, const std::string& stream_id, bool audio, bool video);
  void StopPull(const std::string& user_id);
  void StopAllPulls();
  void ApplyPullOption(const PullStreamOption& option, const std::vector<PullStreamOption>& listed);

  // Devices (task thread).
  std::string ChooseDevice(int kind);
  std::vector<TernMediaSdk::DeviceInfo> ListDevices(int kind);
  std::vector<QDeviceInfo> StoredDevices(int kind);
  void SelectCamera(const std::string& camera_id, bool wait);
  void ChooseMicrophone();
  void ChooseSpeaker();

  // Reports that the own camera failed or is missing (task or SDK thread).
  void ReportCameraFailed(const std::string& user_id);
  static void SendVideoAck(uint32_t status, const std::string& description, const std::string& user_id);

  HWND window_;
  TernMediaSdk::IRtcCapture* capture_ = nullptr;
  // The capture as the SDK's threads see it, for the media hand-back.
  std::atomic<TernMediaSdk::IRtcCapture*> hand_back_{nullptr};
  TernMediaSdk::IRoom* room_ = nullptr;
  // Each slot has an address of its own for the engine's life: the SDK keeps
  // it as the context of the player's media data, so growing the list must
  // not move it.
  std::vector<std::unique_ptr<PlayerSlot>> slots_;
  std::vector<std::string> preferred_cameras_;
  std::mutex slot_lock_;
  PlayerSlot push_;
  std::string camera_id_;
  std::string mic_id_;
  std::string speaker_id_;
  std::string room_id_;
};

}  // namespace zarn
