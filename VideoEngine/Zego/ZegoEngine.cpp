// CZegoEngine: life cycle, SDK set-up and release, start and stop, user and room calls.
#include "VideoEngine/Zego/ZegoEngine.h"

#include <cctype>

#include "FaceAi/FaceAiArgs.h"
#include "ServiceUtil/TextConvert.h"
#include "Util/AppFolders.h"
#include "Util/LogLine.h"
#include "Util/Minidump.h"
#include "VideoEngine/AppId.h"
#include "VideoEngine/CaptureReleasedEvent.h"
#include "VideoEngine/RoomContext.h"
#include "VideoEngine/Zego/ZegoAppIdConfig.h"

namespace zarn {

namespace sdk = ZEGO::LIVEROOM;

namespace {

// Passed to SetBusinessType during set-up. If that call fails, set-up ends before any callback is
// registered and before InitSDK.
constexpr int kBusinessType = 0;
// kPlayVolume, kVideoFps and kVideoBitrate are applied by HandleInitSDK, and only after a
// successful init result.
constexpr int kPlayVolume = 100;
constexpr int kVideoFps = 15;
constexpr int kVideoBitrate = 128000;
// The one channel index handed to every channel-taking SDK call in this file.
constexpr int kChannel = 0;

// The length DecipherAppId is told to expect for the app ID text.
constexpr size_t kAppIdDigits = 10;

// The deployment's app ID, kept as 10 decimal digits (zero-padded); 0 when unset or not a 32-bit number.
uint32_t LoadZegoAppId() {
  // An empty result, as when the value is unset, makes the ID 0 and logs nothing.
  std::string text =
      DecipherAppId("zego app id", "ZARN_ZEGO_APPID_ENC", ZARN_ZEGO_APPID_ENC, ConfiguredAppIdKey(), kAppIdDigits);
  if (text.empty()) return 0;
  uint64_t value = 0;
  for (char c : text) {
    // Checked before multiplying, so value never goes past 10 × 429496729 + 9. For example, value
    // 429496730 is rejected here, while 429496729 followed by '6' passes this check and is caught
    // below.
    if (!isdigit(static_cast<unsigned char>(c)) || value > 0xffffffffULL / 10) {
      ZARN_LOG(LogLevel::Error) << "rtcinfo    zego app id (ZARN_ZEGO_APPID_ENC) is not a 32-bit decimal number";
      return 0;
    }
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  // Catches the last step. "4294967296" builds 4294967296, which exceeds 0xffffffff, so it gives 0
  // with the same error.
  if (value > 0xffffffffULL) {
    ZARN_LOG(LogLevel::Error) << "rtcinfo    zego app id (ZARN_ZEGO_APPID_ENC) is not a 32-bit decimal number";
    return 0;
  }
  return static_cast<uint32_t>(value);
}

// The value 0–15 of one hexadecimal digit in either case, or -1 for any other character.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The deployment's 32-byte app sign, kept as 64 hexadecimal digits; zeros when unset or malformed.
std::vector<unsigned char> LoadZegoAppSign() {
  // Starts all zero, so every early return below hands back zeros.
  std::vector<unsigned char> sign(CZegoEngine::kAppSignLength, 0);
  std::string text = DecipherAppId("zego app sign", "ZARN_ZEGO_APPSIGN_ENC", ZARN_ZEGO_APPSIGN_ENC,
                                   ConfiguredAppIdKey(), 2 * CZegoEngine::kAppSignLength);
  // A text of the wrong length returns zeros without a log line; an unset value comes back empty
  // and takes this path.
  if (text.size() != 2 * sign.size()) return sign;
  for (size_t i = 0; i < sign.size(); ++i) {
    // Two digits per byte, high digit first. "3f" gives 3 × 16 + 15 = 63.
    int high = HexDigit(text[2 * i]), low = HexDigit(text[2 * i + 1]);
    if (high < 0 || low < 0) {
      ZARN_LOG(LogLevel::Error) << "rtcinfo    zego app sign (ZARN_ZEGO_APPSIGN_ENC) is not hexadecimal";
      // Returns a fresh zero vector, so bytes filled before the bad digit are discarded.
      return std::vector<unsigned char>(CZegoEngine::kAppSignLength, 0);
    }
    sign[i] = static_cast<unsigned char>(high * 16 + low);
  }
  return sign;
}

}  // namespace

// Auto-reset, initially unsignalled. It is created before Init posts the set-up, so OnInitSDK can
// always find it while WaitForInit runs.
CZegoEngine::CZegoEngine(HWND) {
  initEvent.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  Init();
}

CZegoEngine::~CZegoEngine() {
  // The task thread runs the queued release work and is joined first: the init
  // wait (bounded) is over before the event is closed.
  ShutdownTaskThread();
  // OnInitSDK checks and signals the event under this lock. Closing under it means no signal is in
  // flight on the handle as it closes.
  std::lock_guard<std::mutex> lock(initLock);
  initEvent.reset();
}

// Only posts; init runs on the task thread, where all SDK calls are made.
void CZegoEngine::Init() {
  PostTask([this] { init(); });
}

void CZegoEngine::Uninit() {
  PostTask([this] { uninit(); });
}

// The callback is stored at once on the caller's thread. The options are captured by value because
// the caller's object may be gone before the task runs.
void CZegoEngine::Start(const nlohmann::json& options, IVideoEngineCallback* callback) {
  SetCallback(callback);
  PostTask([this, options] { doStart(options); });
}

// This engine takes no configuration through Config.
void CZegoEngine::Config(const nlohmann::json&) {}

void CZegoEngine::ApplyAudioConfig() {}

// The callback and started_ are cleared before doStop runs, so OnStreamUpdated and
// OnUserListChanged drop events from this point on.
void CZegoEngine::Stop() {
  SetCallback(nullptr);
  started_ = false;
  PostTask([this] { doStop(); });
}

std::string CZegoEngine::BareUserId(const std::string& id) { return CRoomContext::BareUserId(id); }

// ---- set-up and release ----------------------------------------------------

void CZegoEngine::init() {
  // Without a version string, set-up stops before any callback is registered or InitSDK is called.
  const char* version = sdk::GetSDKVersion();
  if (!version) {
    ZARN_LOG(LogLevel::Info) << "rtcinfo    zego skd version failed";
    return;
  }
  ZARN_LOG(LogLevel::Info) << "rtcinfo    zego skd version " << version;

  // The SDK's log files go under the logs folder with this name prefix. The current time in ms is
  // written to the engine log next to it.
  std::string path = GetLogsDir() + "zego-win-";
  ZARN_LOG(LogLevel::Info) << "rtcinfo    " << nlohmann::json{{"zegologfiletime", std::to_string(NowUnixMs())}}.dump();
  if (!sdk::SetLogDir(AnsiToUtf8String(path).c_str()))
    ZARN_LOG(LogLevel::Warn) << "rtcinfo    zego set log dir failed...";
  sdk::SetUseTestEnv(false);
  sdk::SetVerbose(true);
  if (!sdk::SetBusinessType(kBusinessType)) {
    ZARN_LOG(LogLevel::Warn) << "rtcinfo    zego set business type failed...";
    return;
  }
  // With external rendering, pictures of this channel are delivered to OnVideoDataCallback through
  // the callback set on the next line.
  sdk::EnableExternalRender(true, kChannel);
  // Each cast picks the base interface that registration expects out of the engine's many bases.
  sdk::SetExternalRenderCallback(static_cast<sdk::IZegoVideoRenderCallback*>(this));
  if (!sdk::SetLivePublisherCallback(static_cast<sdk::ILivePublisherCallback*>(this)))
    ZARN_LOG(LogLevel::Warn) << "rtcinfo    zego set live publisher callback failed...";
  if (!sdk::SetLivePlayerCallback(static_cast<sdk::ILivePlayerCallback*>(this)))
    ZARN_LOG(LogLevel::Warn) << "rtcinfo    zego set live player callback failed...";
  // Registered before InitSDK because OnInitSDK is a room callback; without this, the init result
  // would never reach WaitForInit.
  if (!sdk::SetRoomCallback(static_cast<sdk::IRoomCallback*>(this)))
    ZARN_LOG(LogLevel::Warn) << "rtcinfo    zego set room callback failed...";
  sdk::SetDeviceStateCallback(static_cast<ZEGO::AV::IZegoDeviceStateCallback*>(this));
  if (!sdk::SetIMCallback(static_cast<sdk::IIMCallback*>(this)))
    ZARN_LOG(LogLevel::Warn) << "rtcinfo    zego set im callback failed...";
  if (!sdk::SetAVEngineCallback(static_cast<sdk::IAVEngineCallback*>(this)))
    ZARN_LOG(LogLevel::Warn) << "rtcinfo    zego set av engine callback failed...";
  if (!sdk::SetAudioRecordCallback(static_cast<ZEGO::AV::IZegoAudioRecordCallback*>(this)))
    ZARN_LOG(LogLevel::Warn) << "rtcinfo    zego set audio record callback failed...";

  // Reloaded on each set-up. Failures only log and give 0 or a zero sign, and InitSDK is still
  // attempted with them.
  appId_ = LoadZegoAppId();
  appSign_ = LoadZegoAppSign();
  // A false return ends set-up without waiting. A true return means the result arrives later
  // through OnInitSDK.
  if (!sdk::InitSDK(appId_, appSign_.data(), kAppSignLength)) {
    ZARN_LOG(LogLevel::Warn) << "rtcinfo    zego init skd failed...";
    return;
  }
  // Mixed recording at 16000 Hz mono; the samples reach OnAudioRecordData.
  if (!sdk::EnableSelectedAudioRecord(ZEGO::AV::AudioRecord_Mix, kRecordSampleRate, kRecordChannels)) {
    ZARN_LOG(LogLevel::Warn) << "rtcinfo    zego EnableSelectedAudioRecord failed...";
    return;
  }
  // Blocks the task thread, so tasks posted behind the set-up, such as a start, do not run before
  // the init result or the timeout.
  WaitForInit();
}

void CZegoEngine::WaitForInit() {
  HANDLE event;
  {
    std::lock_guard<std::mutex> lock(initLock);
    event = initEvent.get();
  }
  // The event is closed after the first wait, so a later set-up does not wait at all.
  if (!event) return;
  // Only this thread and the destructor (after joining this thread) close the
  // event, so it stays valid while waited on.
  DWORD result = WaitForSingleObject(event, kInitWaitMs);
  // A timeout is only logged; set-up ends normally and nothing is retried.
  if (result != WAIT_OBJECT_0)
    ZARN_LOG(LogLevel::Error) << "rtcinfo    zego init result not received within " << kInitWaitMs
                              << " ms: SDK set-up failed";
  // Reset under the lock, so an init result arriving after a timeout finds no event and signals
  // nothing.
  std::lock_guard<std::mutex> lock(initLock);
  initEvent.reset();
}

void CZegoEngine::HandleInitSDK(int error) {
  // Any non-zero error leaves all the audio and video settings below unapplied.
  if (error != 0) return;
  if (!sdk::EnableAux(false)) ZARN_LOG(LogLevel::Warn) << "rtcinfo    zego EnableAux failed...";
  if (!sdk::EnableAGC(true)) ZARN_LOG(LogLevel::Warn) << "rtcinfo    zego EnableAGC failed...";
  if (!sdk::EnableAEC(true)) ZARN_LOG(LogLevel::Warn) << "rtcinfo    zego EnableAEC failed...";
  if (!sdk::EnableNoiseSuppress(true)) ZARN_LOG(LogLevel::Warn) << "rtcinfo    zego EnableNoiseSuppress failed...";
  if (!sdk::SetPlayVolume(kPlayVolume, nullptr)) ZARN_LOG(LogLevel::Warn) << "rtcinfo    zego SetPlayVolume failed...";
  sdk::SetRoomConfig(true, true);
  if (!sdk::SetVideoFPS(kVideoFps, kChannel)) ZARN_LOG(LogLevel::Warn) << "rtcinfo    zego SetVideoFPS failed...";
  if (!sdk::SetVideoBitrate(kVideoBitrate, kChannel))
    ZARN_LOG(LogLevel::Warn) << "rtcinfo    zego SetVideoBitrate failed...";
  const FaceAiArgs& face = FaceAiArgs::Get();
  // 640×480 only when face analysis is on, role is 0 and the configured size is exactly 640×480.
  // For example, role 1 gives 320×240. Capture and encode always get the same size.
  bool face640 = face.face && face.role == 0 && face.width == 640 && face.height == 480;
  int width = face640 ? 640 : 320, height = face640 ? 480 : 240;
  if (!sdk::SetVideoCaptureResolution(width, height, kChannel))
    ZARN_LOG(LogLevel::Warn) << "rtcinfo    zego SetVideoCaptureResolution failed...";
  if (!sdk::SetVideoEncodeResolution(width, height, kChannel))
    ZARN_LOG(LogLevel::Warn) << "rtcinfo    zego SetVideoEncodeResolution failed...";
}

// Callbacks are removed first, so no new events arrive while streams stop and the SDK is released.
void CZegoEngine::uninit() {
  if (!sdk::SetLivePublisherCallback(nullptr))
    ZARN_LOG(LogLevel::Warn) << "rtcinfo    zego SetLivePublisherCallback failed...";
  if (!sdk::SetLivePlayerCallback(nullptr))
    ZARN_LOG(LogLevel::Warn) << "rtcinfo    zego SetLivePlayerCallback failed...";
  if (!sdk::SetRoomCallback(nullptr)) ZARN_LOG(LogLevel::Warn) << "rtcinfo    zego SetRoomCallback failed...";
  sdk::SetDeviceStateCallback(nullptr);
  sdk::SetExternalRenderCallback(nullptr);
  // Runs only while started. After Stop, started_ is already false and Stop's own queued doStop
  // does the work.
  if (started_) doStop();
  if (!sdk::UnInitSDK()) ZARN_LOG(LogLevel::Warn) << "rtcinfo    zego uninit sdk failed...";
}

// Wakes WaitForCaptureRelease, which waits on the same shared event.
void CZegoEngine::HandleAVEngineStop() { SetEvent(CaptureReleasedEvent()); }

// ---- start and stop ----------------------------------------------------------

void CZegoEngine::doStart(const nlohmann::json& options) {
  // Options that are not an object leave the earlier options, device names and lists untouched. An
  // object is merged in and the three lists are emptied.
  if (options.is_object()) {
    {
      std::lock_guard<std::mutex> lock(options_lock_);
      mergeOptions(options);
    }
    ReadDeviceNames(options);
    // The lists are read by SDK-thread callbacks under these locks.
    std::lock_guard<std::mutex> playing(playingLock);
    std::lock_guard<std::mutex> users(usersLock);
    std::lock_guard<std::mutex> streams(streamsLock);
    playingStreams.clear();
    roomUsers.clear();
    remoteStreams.clear();
  }
  // Set before login, so the stream and user events that follow it are accepted.
  started_ = true;
  SetUser();
  LoginRoom();
}

void CZegoEngine::SetUser() {
  bool has_key;
  std::string name;
  {
    std::lock_guard<std::mutex> lock(options_lock_);
    auto it = options_.find("userId");
    has_key = it != options_.end();
    // A "userId" that is present but not text keeps the earlier id, yet SetUser is still called
    // with it. For id "42" the name is "win-42".
    if (has_key && it->is_string()) userId = it->get<std::string>();
    name = "win-" + userId;
  }
  if (!has_key) return;
  if (!sdk::SetUser(userId.c_str(), name.c_str())) ZARN_LOG(LogLevel::Warn) << "rtcinfo    zego set user failed...";
}

void CZegoEngine::LoginRoom() {
  std::string room;
  {
    std::lock_guard<std::mutex> lock(options_lock_);
    auto it = options_.find("roomId");
    // Without a text "roomId", no login happens and nothing is logged.
    if (it == options_.end() || !it->is_string()) return;
    room = it->get<std::string>();
  }
  // Logs in as audience with an empty third argument. loginTick keeps the start in ms since boot,
  // to be compared when the result comes.
  if (sdk::LoginRoom(room.c_str(), sdk::Audience, ""))
    loginTick = GetTickCount();
  else
    ZARN_LOG(LogLevel::Warn) << "rtcinfo    zego login room failed...";
}

void CZegoEngine::LogoutRoom() {
  if (!sdk::LogoutRoom()) ZARN_LOG(LogLevel::Warn) << "rtcinfo    zego logout room failed...";
}

void CZegoEngine::doStop() {
  // Devices, preview, publishing and the room are released only after a join. The device ids are
  // cleared so the next choice starts from nothing.
  if (joined_) {
    joined_ = false;
    micId.clear();
    if (!sdk::EnableMic(false)) ZARN_LOG(LogLevel::Warn) << "rtcinfo    zego EnableMic failed...";
    speakerId.clear();
    if (!sdk::EnableSpeaker(false)) ZARN_LOG(LogLevel::Warn) << "rtcinfo    zego EnableSpeaker failed...";
    cameraId.clear();
    if (!sdk::EnableCamera(false, kChannel)) ZARN_LOG(LogLevel::Warn) << "rtcinfo    zego EnableCamera failed...";
    if (!sdk::StopPreview(kChannel)) ZARN_LOG(LogLevel::Warn) << "rtcinfo    zego StopPreview failed...";
    if (!sdk::StopPublishing(0, nullptr, kChannel))
      ZARN_LOG(LogLevel::Warn) << "rtcinfo    zego StopPublishing failed...";
    {
      std::lock_guard<std::mutex> lock(playingLock);
      playingStreams.clear();
      // Cleared under playingLock because the render thread reads the prefix.
      previewPrefix_.clear();
    }
    LogoutRoom();
  }
  {
    // The user and stream lists are cleared whether or not a join happened, as are the ids below.
    std::lock_guard<std::mutex> lock(usersLock);
    roomUsers.clear();
  }
  {
    std::lock_guard<std::mutex> lock(streamsLock);
    remoteStreams.clear();
  }
  userId.clear();
  streamId.clear();
}

void CZegoEngine::WaitForCaptureRelease() {
  // The wait result is ignored: after up to 2000 ms, whether or not the AV engine stopped, 500 ms
  // more pass before returning.
  WaitForSingleObject(CaptureReleasedEvent(), kCaptureReleaseWaitMs);
  Sleep(kCameraSettleMs);
}

}  // namespace zarn
