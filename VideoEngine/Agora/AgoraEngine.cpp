// CAgoraEngine: life cycle, SDK set-up and release, start, config, stop, join
// and leave, and the SDK log's name.
#include "VideoEngine/Agora/AgoraEngine.h"

#include <cctype>
#include <limits>

#include "FaceAi/FaceAiArgs.h"
#include "ServiceUtil/TextConvert.h"
#include "Util/AppFolders.h"
#include "Util/JsonLog.h"
#include "Util/LogLine.h"
#include "Util/Minidump.h"
#include "Util/TimeText.h"
#include "Util/WinHandle.h"
#include "VideoEngine/AppId.h"
#include "VideoEngine/CaptureReleasedEvent.h"
#include "VideoEngine/RoomContext.h"

namespace zarn {

namespace rtc = agora::rtc;

namespace {

constexpr int kProfileDefault = 20;
constexpr int kProfileFace640x480 = 40;
constexpr int kNoParameterInterface = -7;

}  // namespace

CAgoraEngine::CAgoraEngine(HWND window) : window_(window) { Init(); }

CAgoraEngine::~CAgoraEngine() { ShutdownTaskThread(); }

void CAgoraEngine::Init() {
  PostTask([this] { init(); });
}

void CAgoraEngine::Uninit() {
  PostTask([this] { uninit(); });
}

void CAgoraEngine::Start(const nlohmann::json& options, IVideoEngineCallback* callback) {
  SetCallback(callback);
  PostTask([this, options] { doStart(options); });
}

void CAgoraEngine::Config(const nlohmann::json& options) {
  PostTask([this, options] { doConfig(options); });
}

void CAgoraEngine::Stop() {
  SetCallback(nullptr);
  camera_retries_ = 0;
  started_ = false;
  // The main window empties the room registry right after this call: the
  // video switch is read now, not when the stop body runs.
  bool video = CRoomContext::GetInstance().GetPushStream().video;
  PostTask([this, video] { doStop(video); });
}

// ---- SDK helpers ---------------------------------------------------------

rtc::IRtcEngineParameter* CAgoraEngine::QueryParameters() {
  if (!engine_) return nullptr;
  void* parameters = nullptr;
  int result = engine_->queryInterface(rtc::kParameterInterfaceId, &parameters);
  if (result != 0 || !parameters) {
    ZARN_LOG(LogLevel::Warn) << FormatJsonLogText(kJsonLogWarn, result, "rodi parameter interface not available");
    return nullptr;
  }
  return static_cast<rtc::IRtcEngineParameter*>(parameters);
}

int CAgoraEngine::SetParameters(rtc::IRtcEngineParameter* parameters, const std::string& text) {
  return parameters ? parameters->setParameters(text.c_str()) : kNoParameterInterface;
}

int CAgoraEngine::SetParameter(rtc::IRtcEngineParameter* parameters, const char* key, const std::string& text) {
  return parameters ? parameters->setParameter(key, text.c_str()) : kNoParameterInterface;
}

void CAgoraEngine::SetLogFile(rtc::IRtcEngineParameter* parameters, const std::string& path) {
  if (!parameters) {
    onWarning(kNoParameterInterface, "seLogFile");
    return;
  }
  std::string utf8 = AnsiToUtf8String(path);
  rtc::IText* converted = nullptr;
  if (parameters->convertPath(utf8.c_str(), &converted) == 0 && converted) {
    if (const char* text = converted->text()) utf8 = text;
    converted->release();
  }
  int result = parameters->setString("rtc.log_file", utf8.c_str());
  if (result != 0) onWarning(result, "seLogFile");
}

void CAgoraEngine::RegisterObservers(bool on) {
  if (!engine_) return;
  void* media = nullptr;
  if (engine_->queryInterface(rtc::kMediaEngineId, &media) != 0 || !media) {
    ZARN_LOG(LogLevel::Warn) << FormatJsonLogText(kJsonLogWarn, -1, "rodi media engine not available");
    return;
  }
  auto* media_engine = static_cast<agora::media::IMediaEngine*>(media);
  int result =
      media_engine->registerVideoFrameObserver(on ? static_cast<agora::media::IVideoFrameObserver*>(this) : nullptr);
  if (result != 0) onWarning(result, on ? "registerVideoFrameObserver" : "unRegisterVideoFrameObserver");
  result =
      media_engine->registerAudioFrameObserver(on ? static_cast<agora::media::IAudioFrameObserver*>(this) : nullptr);
  if (result != 0) onWarning(result, on ? "registerAudioFrameObserver" : "unRegisterAudioFrameObserver");
  media_engine->release();
}

void CAgoraEngine::WaitForCaptureRelease() {
  WaitForSingleObject(CaptureReleasedEvent(), kCaptureReleaseWaitMs);
  Sleep(kCameraSettleMs);
}

std::string CAgoraEngine::CodeText(int code) {
  const char* text = AgoraCodeText(code);
  return text ? text : std::string();
}

// ---- life cycle ----------------------------------------------------------

void CAgoraEngine::init() {
  engine_ = AgoraCreateRtcEngine();
  if (!engine_) {
    ZARN_LOG(LogLevel::Error) << "create engine failed!";
    return;
  }
  app_id_ = LoadAppId(StoredAppId::kAgoraAppId);

  sdk_log_path_ = GetLogsDir();
  start_time_ms_ = static_cast<int64_t>(NowUnixMs());
  ZARN_LOG(LogLevel::Info) << nlohmann::json{{"artclogfiletime", std::to_string(start_time_ms_)}}.dump();
  sdk_log_path_ += "rodi-win-";

  rtc::RtcEngineContext context{};
  context.eventHandler = this;
  context.appId = app_id_.c_str();
  context.windowHandle = window_;
  if (engine_->initialize(context) != 0) ZARN_LOG(LogLevel::Error) << "engine init failed!";

  rtc::IRtcEngineParameter* parameters = QueryParameters();
  SetLogFile(parameters, sdk_log_path_);
  if (SetParameters(parameters,
                    R"({"rtc.video.web_h264_interop_enable":true,"che.video.web_h264_interop_enable":true})") != 0)
    onWarning(0, "enableWebSdkInteroperability failed!");
  ZARN_LOG(LogLevel::Info) << "log path:" << sdk_log_path_;

  RegisterObservers(true);
  int result = engine_->enableVideo();
  if (result != 0) onWarning(result, "rodi enableVideo");
  result = engine_->enableAudio();
  if (result != 0) onWarning(result, "enableAudio");

  const FaceAiArgs& face = FaceAiArgs::Get();
  int profile =
      face.face && face.role == 0 && face.width == 640 && face.height == 480 ? kProfileFace640x480 : kProfileDefault;
  result = engine_->setVideoProfile(profile, false);
  if (result != 0) onWarning(result, "setVideoProfile");
  result = engine_->setVideoMode(0, 2);
  if (result != 0) onWarning(result, "setVideoProfile");

  ApplyAudioConfig();
  if (parameters) parameters->release();
}

void CAgoraEngine::uninit() {
  RegisterObservers(false);
  if (audio_devices_) audio_devices_->release();
  audio_devices_ = nullptr;
  if (video_devices_) video_devices_->release();
  video_devices_ = nullptr;
  // The SDK stops and joins its threads here: no callback comes afterwards.
  if (engine_) engine_->release(true);
  engine_ = nullptr;
}

std::string CAgoraEngine::SdkLogName(const std::string& logs_dir, const std::string& user_id,
                                     const std::string& lesson_plan_id, int64_t start_ms,
                                     const std::string& offset_text, const std::string& version) {
  if (user_id.empty() || lesson_plan_id.empty() || version.empty()) return std::string();
  int64_t offset = 0;
  try {
    offset = std::stoll(offset_text);
  } catch (const std::exception&) {
    offset = 0;
  }
  // The host's offset may be any 64-bit number: the sum stops at the ends of the range.
  int64_t stamp = 0;
  if (__builtin_add_overflow(start_ms, offset, &stamp))
    stamp = offset < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  return logs_dir + "rodi-win-" + user_id + "-" + lesson_plan_id + "-" + std::to_string(stamp) + "-videoPlugin-" +
         version + "-log";
}

void CAgoraEngine::RenameSdkLog() {
  CRoomContext& room = CRoomContext::GetInstance();
  std::string name = SdkLogName(GetLogsDir(), room.GetUserId(false), room.GetLessonPlanId(), start_time_ms_,
                                std::to_string(room.GetTimeOffset()), GetVersionString());
  if (name.empty()) return;
  ZARN_LOG(LogLevel::Info) << "strDestLogFile: " << name;
  moveLog(sdk_log_path_, name);
  if (!engine_) return;
  rtc::IRtcEngineParameter* parameters = QueryParameters();
  SetLogFile(parameters, name);
  if (parameters) parameters->release();
}

void CAgoraEngine::doStart(const nlohmann::json& options) {
  RenameSdkLog();
  if (options.is_object()) {
    {
      std::lock_guard<std::mutex> lock(options_lock_);
      mergeOptions(options);
    }
    ParseVideoDevices(options);
    SelectCamera();
    SelectMicrophone();
    SelectSpeaker();
  }

  // Users the host does not want to hear or see stay muted from the first moment.
  if (rtc::IRtcEngineParameter* parameters = QueryParameters()) {
    for (const PullStreamOption& option : CRoomContext::GetInstance().GetRemoteUsers()) {
      rtc::uid_t uid;
      if (!SdkUserId(option.userId, &uid)) continue;
      if (!option.audio) SetParameter(parameters, "rtc.audio.mute_peer", MutePeerText(uid, true));
      if (!option.video) SetParameter(parameters, "rtc.video.mute_peer", MutePeerText(uid, true));
    }
    parameters->release();
  }

  joined_users_.clear();
  started_ = true;
  JoinChannel();
}

bool CAgoraEngine::SdkUserId(const std::string& user_id, rtc::uid_t* uid) {
  uint64_t value = 0;
  size_t digits = 0;
  for (char c : user_id) {
    if (!isdigit(static_cast<unsigned char>(c))) break;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > 0xffffffffULL) return false;
    ++digits;
  }
  if (digits == 0) return false;
  *uid = static_cast<rtc::uid_t>(value);
  return true;
}

void CAgoraEngine::JoinChannel() {
  if (!engine_) return;
  std::string token, channel;
  {
    std::lock_guard<std::mutex> lock(options_lock_);
    if (!options_.contains("roomId")) return;
    const nlohmann::json& key = options_.contains("key") ? options_["key"] : nlohmann::json();
    if (key.is_string()) token = key.get<std::string>();
    if (options_["roomId"].is_string()) channel = options_["roomId"].get<std::string>();
  }
  // The token is a secret of the room: it is never logged, only whether there is one.
  if (token.empty()) ZARN_LOG(LogLevel::Warn) << "rtcinfo    no channel key: joining without a token";

  if (joined_) {
    UniqueHandle left(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    {
      std::lock_guard<std::mutex> lock(leave_wait_lock_);
      leave_wait_ = left.get();
    }
    if (left) WaitForSingleObject(left.get(), kLeaveWaitMs);
    std::lock_guard<std::mutex> lock(leave_wait_lock_);
    leave_wait_ = nullptr;
  }

  std::string own = CRoomContext::GetInstance().GetUserId(false);
  if (own.empty()) {
    ZARN_LOG(LogLevel::Info) << "userId is empty!";
    return;
  }
  rtc::uid_t uid = 0;
  if (!SdkUserId(own, &uid)) {
    // Joining with 0 would let the service pick a user id nobody else knows.
    ZARN_LOG(LogLevel::Error) << "rtcinfo    own user id " << own
                              << " does not begin with a 32-bit number: not joining";
    onError(-1, "join refused: the own user id has no numeric part");
    return;
  }

  rtc::IRtcEngineParameter* parameters = QueryParameters();
  SetParameters(parameters, R"({"rtc.dual_stream_mode":false,"che.video.enableLowBitRateStream":0})");
  if (parameters) parameters->release();

  int result = engine_->joinChannel(token.empty() ? nullptr : token.c_str(), channel.c_str(), nullptr, uid);
  if (result != 0) ZARN_LOG(LogLevel::Error) << FormatJsonLogText(kJsonLogError, result, CodeText(result).c_str());
}

void CAgoraEngine::LeaveChannel() {
  if (!engine_) return;
  int result = engine_->leaveChannel();
  if (result != 0) ZARN_LOG(LogLevel::Error) << FormatJsonLogText(kJsonLogError, result, CodeText(result).c_str());
}

void CAgoraEngine::doConfig(const nlohmann::json& options) {
  {
    std::lock_guard<std::mutex> lock(options_lock_);
    mergeOptions(options);
  }
  ApplyAudioConfig();
}

void CAgoraEngine::doStop(bool video_on) {
  if (engine_ && video_on) {
    rtc::IRtcEngineParameter* parameters = QueryParameters();
    SetCaptureSwitches(parameters, false);
    if (parameters) parameters->release();
  }
  LeaveChannel();
  cameras_.clear();
  microphones_.clear();
  speakers_.clear();
}

}  // namespace zarn
