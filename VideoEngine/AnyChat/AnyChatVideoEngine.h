#pragma once
// The engine of type 1 ("acrtc"): puts the lesson's room on the AnyChat cloud
// service. It connects right after construction, logs in with the own raw user
// id as its AnyChat name, enters the "roomId" room, switches the own camera and
// microphone by the push switches and remote users' streams by the pull
// switches, reports presence, camera failures and poor network quality, hands
// pictures to the main window and sound to the highlight recorder.
//
// Threads:
// - caller (GUI thread, host link's worker): Start, Config, StreamConfig only
//   post; Stop also drops the callback, kills the quality timer and sets the
//   stopping/started flags;
// - task thread (base): SDK set-up and release, start, config, stop, the
//   notify-message handlers (posted to the priority list), device lists and
//   choice, stream switches and options;
// - SDK threads: OnNotifyMessage (posts only), pictures and sound;
// - the multimedia timer's thread: the network-quality report.
// user_names_ is shared by the task thread, the timer and the SDK threads
// under its own lock.
//
// Source files: AnyChatVideoEngine.cpp (life cycle, connect/login/enter),
// AnyChatVideoEngineEvents.cpp (notifications, quality, pictures, sound),
// AnyChatVideoEngineDevices.cpp (device lists and choice),
// AnyChatVideoEngineStreams.cpp (switches and media options).
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Util/QDeviceInfo.h"
#include "VideoEngine/AnyChat/AnyChatCoreSdk.h"
#include "VideoEngine/BaseVideoEngine.h"

namespace zarn {

class CAnyChatVideoEngine : public CBaseVideoEngine {
 public:
  static constexpr const char* kEngineWord = "acrtc";
  static constexpr UINT kNetQualityPeriodMs = 3000;
  static constexpr DWORD kCaptureReleaseWaitMs = 2000;
  static constexpr DWORD kCameraSettleMs = 500;
  static constexpr DWORD kSwitchRetrySleepMs = 1600;
  static constexpr int kSwitchAttempts = 4;
  static constexpr DWORD kSlowEnterMs = 4000;
  static constexpr uint32_t kPoorQuality = 3;              // qualities from this up reach the host
  static constexpr int64_t kMaxRoomNumber = 0xFFFFFFFFll;  // rooms are 32-bit numbers

  explicit CAnyChatVideoEngine(HWND window);
  ~CAnyChatVideoEngine() override;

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

  virtual void EnterRoom();
  virtual void LeaveRoom();
  virtual void Login();

  // The SDK's callbacks (SDK threads).
  static void OnNotifyMessage(DWORD message, DWORD wparam, DWORD lparam, void* user_value);
  static void OnAnyChatVideoDataExCallBack(DWORD user_id, const void* buffer, DWORD length, BITMAPINFOHEADER header,
                                           DWORD timestamp, void* user_value);
  static void OnAudioData(DWORD user_id, const void* buffer, DWORD length, WAVEFORMATEX format, void* user_value);

  // --- choices without side effects (also for tests) ---

  // An option as a number: a decimal text, a boolean (0/1) or an integer; null,
  // floats, objects and arrays give 0. False (value untouched) for a text that
  // is not a whole decimal number in range.
  static bool JsonToInt64(const nlohmann::json& value, int64_t* out);
  static bool JsonToUInt64(const nlohmann::json& value, uint64_t* out);
  // The id of the SDK device to select: a preferred name part first, then the
  // newest stored valid device that names an SDK device; empty when none.
  static std::string MatchDevice(const std::vector<QDeviceInfo>& sdk_devices, const std::vector<QDeviceInfo>& valid,
                                 const std::vector<std::string>& preferred);
  // The name of the last entry with exactly that id; empty when none.
  static std::string FindDeviceName(const std::string& id, const std::vector<QDeviceInfo>& list);
  // {name, id} of an SDK device text: the name is what follows the first "-".
  static QDeviceInfo ParseDeviceText(const std::string& text);
  // Whether a picture's header describes a picture that length bytes hold.
  static bool PictureFits(const BITMAPINFOHEADER& header, DWORD length);
  // Whether a sound block is 16-bit PCM whose frames the length divides into.
  static bool SoundFits(const WAVEFORMATEX& format, DWORD length);
  // The SDK log's copy for the lesson; empty unless user, lesson and version are set.
  static std::string SdkLogName(const std::string& logs_dir, const std::string& user_id,
                                const std::string& lesson_plan_id, int64_t log_file_time,
                                const std::string& offset_text, const std::string& version);

 private:
  // Task-thread bodies.
  void init();
  void uninit();
  void doStart(const nlohmann::json& options);
  void doConfig(const nlohmann::json& options);
  void doStop();
  void Logout();
  // BRAC_Connect to the cloud; its result comes as a notify message.
  void ConnectToCloud();

  // Notify-message handlers (task thread).
  void OnConnect(bool connected);
  void OnLogin(DWORD user_id, DWORD error);
  void OnEnterRoom(DWORD room, DWORD error);
  void OnMicState(DWORD user_id, bool opened);
  void OnRemoteJoinLeave(DWORD user_id, DWORD joined);
  void OnLinkClose();
  void OnOnlineUser(DWORD count, DWORD room);
  void OnUserAtRoom(DWORD user_id, bool entered);
  void OnUserVideoStatus(DWORD user_id, DWORD status);
  void OnSdkWarning(DWORD code);
  void ApplyPullToOnlineUsers(const std::vector<PullStreamOption>& stored);
  // name: the user's host id (the SDK no longer knows a user who has left).
  void ApplyRemoteUserSwitches(DWORD user_id, const std::string& name, bool joined);
  void ReportUserEntered(const std::string& name);
  // A user whose name is not known is reported by his AnyChat id.
  void ReportUserLeft(DWORD user_id, const std::string& name);
  void ReportEnterFailed();
  void LogUserState(DWORD user_id);

  // Network quality (timer thread).
  static void CALLBACK NetQualityTimerProc(UINT id, UINT msg, DWORD_PTR user, DWORD_PTR, DWORD_PTR);
  void OnNetQuality();
  // Starts the periodic report unless it runs (task thread).
  void StartNetQualityTimer();
  void KillNetQualityTimer();

  // Pictures and sound (SDK threads).
  void DeliverPicture(DWORD user_id, const void* buffer, DWORD length, const BITMAPINFOHEADER& header);
  void DeliverSound(DWORD user_id, const void* buffer, DWORD length, const WAVEFORMATEX& format);

  // The user registry of AnyChat ids.
  std::string GetUserName(DWORD user_id);
  void AddUserName(DWORD user_id);
  void RemoveUserById(DWORD user_id);
  // The host user id kept for the AnyChat id (empty when none).
  std::string KeptUserName(DWORD user_id);
  // Removes the entry and gives the host user id it held (empty when none).
  std::string TakeUserName(DWORD user_id);
  void RemoveUserByName(const std::string& name);
  void PruneUserNames(bool all);

  // Devices (task thread).
  void EnumCameras();
  void EnumMicrophones();
  void EnumSpeakers();
  void ReadPreferredCameras(const nlohmann::json& options);
  bool SelectCamera();
  bool SelectMicrophone();
  bool SelectSpeaker();
  bool SelectDevice(int type, const std::vector<QDeviceInfo>& list, const std::vector<std::string>& preferred,
                    DWORD (*select)(const char*), const char* log_text);
  void SaveCurrentDevices(int type_bits);

  // Switches and options (task thread).
  void SetLocalVideo(bool on);
  void SetLocalAudio(bool on);
  void ApplyPullOption(const PullStreamOption& option, const std::vector<PullStreamOption>& stored);
  void SetLocalVideoSize(int width, int height);
  void ApplyLocalVideoParam(int value);
  void ApplyFaceAiVideoSize();
  // Sets a 4-byte option; logs a failure at WARN under name.
  void SetIntOption(int option, int32_t value, const char* name);
  void WaitForCaptureRelease();

  void MoveSdkLog(const std::string& user_id, const std::string& lesson_plan_id, const std::string& offset_text,
                  const std::string& version);
  static void SendVideoAck(uint32_t status, const std::string& description, uint32_t elapsed);

  HWND window_;
  // Task thread only.
  bool connected_ = false;
  bool connecting_ = false;            // a connect was sent and its result has not come
  bool start_awaits_connect_ = false;  // a start met that connect instead of sending its own
  bool logged_in_ = false;
  std::string room_id_;
  std::string login_user_id_;
  DWORD own_uid_ = 0;  // the own AnyChat id of the last successful login
  std::string app_guid_;
  std::string sdk_log_path_;
  int64_t log_file_time_ = 0;
  DWORD start_tick_ = 0;
  std::vector<std::string> preferred_cameras_;
  std::vector<QDeviceInfo> cameras_;
  std::vector<QDeviceInfo> microphones_;
  std::vector<QDeviceInfo> speakers_;
  // The own camera and microphone as switched in the SDK since the room was
  // entered. The stop body closes what this says is open: the room registry's
  // switches may be cleared by the main window before that body runs.
  PushStreamOption sent_push_;

  std::atomic<bool> stopping_{false};
  std::mutex timer_lock_;  // the timer is started on the task thread and killed by Stop
  UINT net_quality_timer_ = 0;

  std::mutex user_names_lock_;
  std::map<DWORD, std::string> user_names_;  // AnyChat id -> host user id

  // Pictures and sound that failed or were malformed in a row; logged at the
  // start of a run and once more, with its length, at the next good one.
  std::atomic<int> picture_failures_{0};
  std::atomic<int> sound_failures_{0};
};

}  // namespace zarn
