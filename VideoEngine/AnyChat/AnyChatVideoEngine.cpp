// CAnyChatVideoEngine: life cycle, SDK set-up and release, start, config,
// stop, the connect/login/enter chain and the SDK log's copy.
#include "VideoEngine/AnyChat/AnyChatVideoEngine.h"

#include <cstdlib>
#include <exception>
#include <regex>

#include "ServiceUtil/ClockAndFolders.h"
#include "Util/AppFolders.h"
#include "Util/JsonLog.h"
#include "Util/LogLine.h"
#include "Util/Minidump.h"
#include "Util/TimeText.h"
#include "VideoEngine/AnyChat/AnyChatCloud.h"
#include "VideoEngine/AppId.h"
#include "VideoEngine/RoomContext.h"

namespace zarn {

using nlohmann::json;

namespace {

// Flags the SDK is initialised with (functions the program uses).
constexpr DWORD kInitFlags = 0x23ED;
constexpr DWORD kUserNameLength = 128;

std::string OwnUser() { return CRoomContext::GetInstance().GetUserId(false); }

void Warn(DWORD code, const char* what) {
  ZARN_LOG(LogLevel::Warn) << FormatJsonLogText(kJsonLogWarn, static_cast<int>(code), what);
}

void Fail(DWORD code, const char* what) {
  ZARN_LOG(LogLevel::Error) << FormatJsonLogText(kJsonLogError, static_cast<int>(code), what);
}

}  // namespace

CAnyChatVideoEngine::CAnyChatVideoEngine(HWND window) : window_(window) {
  options_["vad"] = false;
  options_["rate"] = 120000;
  options_["fps"] = 8;
  Init();
}

CAnyChatVideoEngine::~CAnyChatVideoEngine() {
  // No quality report may run once the engine goes; Stop may not have come.
  KillNetQualityTimer();
  ShutdownTaskThread();
  CRoomContext& room = CRoomContext::GetInstance();
  MoveSdkLog(room.GetUserId(false), room.GetLessonPlanId(), std::to_string(room.GetTimeOffset()), GetVersionString());
}

void CAnyChatVideoEngine::Init() {
  PostTask([this] { init(); });
}

void CAnyChatVideoEngine::Uninit() {
  PostTask([this] { uninit(); });
}

void CAnyChatVideoEngine::Start(const json& options, IVideoEngineCallback* callback) {
  SetCallback(callback);
  PostTask([this, options] { doStart(options); });
}

void CAnyChatVideoEngine::Config(const json& options) {
  PostTask([this, options] { doConfig(options); });
}

void CAnyChatVideoEngine::Stop() {
  SetCallback(nullptr);
  KillNetQualityTimer();
  stopping_ = true;
  started_ = false;
  PostTask([this] { doStop(); });
}

// ---- numbers from options --------------------------------------------------

namespace {

// A whole decimal text through stoll/stoull; false when it is not one or out of range.
template <typename T, typename Parse>
bool ParseDecimal(const std::string& text, Parse parse, T* out) {
  try {
    size_t used = 0;
    T number = static_cast<T>(parse(text, &used, 10));
    if (used != text.size()) return false;
    *out = number;
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Booleans as 0/1, integers as they are, anything else 0.
template <typename T>
T NonTextNumber(const json& value) {
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (value.is_number_unsigned()) return static_cast<T>(value.get<uint64_t>());
  if (value.is_number_integer()) return static_cast<T>(value.get<int64_t>());
  return 0;
}

}  // namespace

bool CAnyChatVideoEngine::JsonToInt64(const json& value, int64_t* out) {
  if (value.is_string())
    return ParseDecimal<int64_t>(
        value.get_ref<const std::string&>(),
        [](const std::string& t, size_t* used, int base) { return std::stoll(t, used, base); }, out);
  *out = NonTextNumber<int64_t>(value);
  return true;
}

bool CAnyChatVideoEngine::JsonToUInt64(const json& value, uint64_t* out) {
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    // stoull takes "-1" as a huge number; a negative text is no unsigned number.
    if (text.find('-') != std::string::npos) return false;
    return ParseDecimal<uint64_t>(
        text, [](const std::string& t, size_t* used, int base) { return std::stoull(t, used, base); }, out);
  }
  *out = NonTextNumber<uint64_t>(value);
  return true;
}

// ---- life cycle ------------------------------------------------------------

void CAnyChatVideoEngine::init() {
  log_file_time_ = static_cast<int64_t>(NowUnixMs());
  sdk_log_path_ = GetExeDirFromWide();
  ZARN_LOG(LogLevel::Info) << "rtcinfo    " << json{{"acrtclogfiletime", std::to_string(log_file_time_)}}.dump();
  const std::string program_dir = sdk_log_path_;
  sdk_log_path_ += "BRAnyChatCore.log";
  ZARN_LOG(LogLevel::Info) << "rtcinfo    acrtc log path:" << sdk_log_path_;

  DWORD r = BRAC_InitSDK(nullptr, kInitFlags);
  if (r != 0) Warn(r, "BRAC_InitSDK");
  BRAC_ActiveCallLog(TRUE);
  r = BRAC_SetSDKOption(BRAC_SO_CORESDK_PATH, program_dir.c_str(), static_cast<int>(program_dir.size()));
  if (r != 0) Warn(r, "BRAC_SetSDKOption");
  r = BRAC_SetCallBack(kBracNotifyMessage, &CAnyChatVideoEngine::OnNotifyMessage, this);
  if (r != 0) Warn(r, "BRAC_SetCallBack");
  r = BRAC_SetVideoDataExCallBack(kBracPictureFormatRgb, &CAnyChatVideoEngine::OnAnyChatVideoDataExCallBack, this);
  if (r != 0) Warn(r, "BRAC_SetVideoDataExCallBack");
  r = BRAC_SetAudioDataCallBack(&CAnyChatVideoEngine::OnAudioData, this);
  if (r != 0) Warn(r, "BRAC_SetAudioDataCallBack");
  r = BRAC_AudioSetVolume(kBracAudioDeviceWaveIn, 100);
  if (r != 0) Warn(r, "BRAC_AudioSetVolume");
  r = BRAC_AudioSetVolume(kBracAudioDeviceWaveOut, 100);
  if (r != 0) Warn(r, "BRAC_AD_WAVEOUT");

  app_guid_ = LoadAppId(StoredAppId::kAnyChatGuid);
  r = BRAC_SetSDKOption(BRAC_SO_CLOUD_APPGUID, app_guid_.c_str(), static_cast<int>(app_guid_.size()));
  if (r != 0) Warn(r, "BRAC_SO_CLOUD_APPGUID");
  // Its failure is not reported; it only says whether a result will come.
  connecting_ = BRAC_Connect(AnyChatCloudHost(), kBracConnectPort) == 0;
}

void CAnyChatVideoEngine::uninit() {
  // Release may come without Stop: no quality report may query a released SDK.
  KillNetQualityTimer();
  DWORD r = BRAC_SetCallBack(kBracNotifyMessage, nullptr, nullptr);
  if (r != 0) Warn(r, "BRAC_SetCallBack");
  r = BRAC_SetVideoDataExCallBack(kBracPictureFormatRgb, nullptr, nullptr);
  if (r != 0) Warn(r, "BRAC_SetVideoDataExCallBack");
  r = BRAC_SetAudioDataCallBack(nullptr, nullptr);
  if (r != 0) Warn(r, "BRAC_SetAudioDataCallBack");
  Logout();
  // The SDK joins its threads here: no callback comes afterwards.
  r = BRAC_Release();
  if (r != 0) Fail(r, "ReleaseSdk");
}

void CAnyChatVideoEngine::doConfig(const json& options) {
  {
    std::lock_guard<std::mutex> lock(options_lock_);
    mergeOptions(options);
  }
  ApplyAudioConfig();
}

void CAnyChatVideoEngine::doStart(const json& options) {
  if (options.is_object()) {
    {
      std::lock_guard<std::mutex> lock(options_lock_);
      mergeOptions(options);
    }
    ReadPreferredCameras(options);
    ApplyLocalVideoParam(0);
    SelectCamera();
    SelectMicrophone();
    SelectSpeaker();
  }
  stopping_ = false;
  start_tick_ = GetTickCount();

  if (logged_in_) {
    EnterRoom();
  } else if (connected_) {
    if (login_user_id_ != OwnUser()) Logout();
    Login();
  } else if (connecting_) {
    // A second connect would bring a second result, and a second login.
    ZARN_LOG(LogLevel::Info) << "connect pending: its result leads to the login";
    start_awaits_connect_ = true;
  } else {
    ConnectToCloud();
  }
  started_ = true;
}

void CAnyChatVideoEngine::ConnectToCloud() {
  DWORD r = BRAC_Connect(AnyChatCloudHost(), kBracConnectPort);
  if (r != 0) Fail(r, "BRAC_Connect");
  connecting_ = r == 0;
}

void CAnyChatVideoEngine::Login() {
  std::string user_text = "zarn", signature, parameter;
  int64_t timestamp = 0;
  {
    std::lock_guard<std::mutex> lock(options_lock_);
    auto text_of = [&](const char* key, std::string& out) {
      auto it = options_.find(key);
      if (it != options_.end() && it->is_string()) out = it->get<std::string>();
    };
    text_of("userId", user_text);
    text_of("sign", signature);
    text_of("param", parameter);
    auto it = options_.find("timeStamp");
    if (it != options_.end() && it->is_number_integer()) JsonToInt64(*it, &timestamp);
  }
  const std::string name = CRoomContext::GetInstance().GetUserId(true);
  ZARN_LOG(LogLevel::Info) << FormatJsonLog(kJsonLogError, 0, "log username:" + name);

  // The signature, its time stamp and parameter are the host's secrets: only
  // which way the login went is logged, never their values.
  if (timestamp != 0 && !signature.empty()) {
    DWORD r = BRAC_LoginEx(name.c_str(), 0, user_text.c_str(), app_guid_.c_str(), static_cast<DWORD>(timestamp),
                           signature.c_str(), parameter.c_str());
    if (r != 0) ZARN_LOG(LogLevel::Info) << FormatJsonLogText(kJsonLogWarn, static_cast<int>(r), "BRAC_LoginEx");
  } else {
    DWORD r = BRAC_Login(name.c_str(), "", 0);
    if (r != 0) ZARN_LOG(LogLevel::Info) << FormatJsonLogText(kJsonLogWarn, static_cast<int>(r), "BRAC_Login");
  }
}

void CAnyChatVideoEngine::Logout() {
  if (joined_) {
    LeaveRoom();
    joined_ = false;
    sent_push_ = PushStreamOption();
  }
  if (logged_in_) {
    logged_in_ = false;
    own_uid_ = 0;
    DWORD r = BRAC_Logout();
    if (r != 0) ZARN_LOG(LogLevel::Error) << FormatJsonLogText(kJsonLogInfo, static_cast<int>(r), "Logout");
    PruneUserNames(true);
  }
}

void CAnyChatVideoEngine::EnterRoom() {
  LeaveRoom();
  int64_t room = 0;
  {
    std::lock_guard<std::mutex> lock(options_lock_);
    auto it = options_.find("roomId");
    if (it == options_.end()) return;
    if (!JsonToInt64(*it, &room)) {
      // Entering room 0 (or the last one) would put the user in the wrong room.
      ZARN_LOG(LogLevel::Error) << "rtcinfo    acrtc roomId " << it->dump() << " is not a number: no room entered";
      room_id_.clear();
      return;
    }
  }
  if (room < 0 || room > kMaxRoomNumber) {
    // The SDK takes 32 bits: it would enter another room, whose result never
    // names the room asked for, and the engine would leave and enter forever.
    ZARN_LOG(LogLevel::Error) << "rtcinfo    acrtc roomId " << room << " is out of range: no room entered";
    room_id_.clear();
    ReportEnterFailed();
    return;
  }
  room_id_ = std::to_string(room);
  DWORD r = BRAC_EnterRoom(static_cast<DWORD>(room), "", 0);
  if (r != 0) Fail(r, "BRAC_EnterRoom");
}

void CAnyChatVideoEngine::LeaveRoom() {
  DWORD r = BRAC_LeaveRoom(kBracOwnUser);
  if (r != 0)
    Fail(r, "BRAC_LeaveRoom");
  else
    ZARN_LOG(LogLevel::Info) << FormatJsonLog(kJsonLogInfo, 0, "local leave room|id: " + room_id_);
}

void CAnyChatVideoEngine::doStop() {
  if (joined_) {
    const PushStreamOption push = sent_push_;
    sent_push_ = PushStreamOption();
    if (push.video) {
      DWORD r = BRAC_UserCameraControl(kBracOwnUser, FALSE);
      Fail(r, "BRAC_UserCameraControl state");
    }
    if (push.audio) {
      DWORD r = BRAC_UserSpeakControl(kBracOwnUser, FALSE);
      Fail(r, "BRAC_UserSpeakControl state");
    }
    LeaveRoom();
    joined_ = false;
  }
  PruneUserNames(false);
}

// ---- the SDK log -------------------------------------------------------------

std::string CAnyChatVideoEngine::SdkLogName(const std::string& logs_dir, const std::string& user_id,
                                            const std::string& lesson_plan_id, int64_t log_file_time,
                                            const std::string& offset_text, const std::string& version) {
  if (user_id.empty() || lesson_plan_id.empty() || version.empty()) return std::string();
  int64_t offset = std::atoi(offset_text.c_str());
  return logs_dir + "acrtc-win-" + user_id + "-" + lesson_plan_id + "-" + std::to_string(log_file_time + offset) +
         "-videoPlugin-" + version + "-log";
}

void CAnyChatVideoEngine::MoveSdkLog(const std::string& user_id, const std::string& lesson_plan_id,
                                     const std::string& offset_text, const std::string& version) {
  std::string dest = SdkLogName(GetLogsDir(), user_id, lesson_plan_id, log_file_time_, offset_text, version);
  if (dest.empty()) return;
  ZARN_LOG(LogLevel::Info) << FormatJsonLog(kJsonLogInfo, 0, "strDestLogFile: " + dest);
  moveLog(sdk_log_path_, dest);
}

// ---- the user registry -------------------------------------------------------

std::string CAnyChatVideoEngine::GetUserName(DWORD user_id) {
  if (user_id == 0) return std::string();
  char buffer[kUserNameLength] = {};
  if (BRAC_GetUserName(user_id, buffer, kUserNameLength) != 0) {
    ZARN_LOG(LogLevel::Info) << "acrtc get user name failed!";
    return std::string();
  }
  buffer[kUserNameLength - 1] = '\0';
  return CRoomContext::BareUserId(buffer);
}

void CAnyChatVideoEngine::AddUserName(DWORD user_id) {
  if (!started_) return;
  {
    std::lock_guard<std::mutex> lock(user_names_lock_);
    if (user_names_.count(user_id)) return;
  }
  // The SDK is asked outside the lock; the timer thread holds it for its queries.
  std::string name = GetUserName(user_id);
  std::lock_guard<std::mutex> lock(user_names_lock_);
  user_names_.emplace(user_id, name);
}

void CAnyChatVideoEngine::RemoveUserById(DWORD user_id) {
  std::lock_guard<std::mutex> lock(user_names_lock_);
  user_names_.erase(user_id);
}

std::string CAnyChatVideoEngine::KeptUserName(DWORD user_id) {
  std::lock_guard<std::mutex> lock(user_names_lock_);
  auto it = user_names_.find(user_id);
  return it == user_names_.end() ? std::string() : it->second;
}

std::string CAnyChatVideoEngine::TakeUserName(DWORD user_id) {
  std::lock_guard<std::mutex> lock(user_names_lock_);
  auto it = user_names_.find(user_id);
  if (it == user_names_.end()) return std::string();
  std::string name = std::move(it->second);
  user_names_.erase(it);
  return name;
}

void CAnyChatVideoEngine::RemoveUserByName(const std::string& name) {
  std::lock_guard<std::mutex> lock(user_names_lock_);
  for (auto it = user_names_.begin(); it != user_names_.end(); ++it) {
    if (it->second == name) {
      user_names_.erase(it);
      return;
    }
  }
}

void CAnyChatVideoEngine::PruneUserNames(bool all) {
  const std::string own = all ? std::string() : OwnUser();
  std::lock_guard<std::mutex> lock(user_names_lock_);
  if (all) {
    user_names_.clear();
    return;
  }
  // The own entry is known by its AnyChat id too: the registry may be cleared
  // before the stop body runs.
  for (auto it = user_names_.begin(); it != user_names_.end();) {
    const bool own_entry = (own_uid_ != 0 && it->first == own_uid_) || it->second == own;
    if (!own_entry)
      it = user_names_.erase(it);
    else
      ++it;
  }
}

}  // namespace zarn
