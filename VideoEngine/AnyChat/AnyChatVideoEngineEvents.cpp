// CAnyChatVideoEngine: the SDK's notify messages (posted to the task thread's
// priority list and handled there), the periodic network-quality report on the
// multimedia timer's thread, and pictures and sound on the SDK's threads.
#include <windows.h>
// windows.h before mmsystem.h, which needs its types.
#include <mmsystem.h>

#include <exception>

#include "Messages/NetQualityMessage.h"
#include "Messages/VideoAckMessage.h"
#include "ServiceUtil/TextConvert.h"
#include "Util/JsonLog.h"
#include "Util/LogLine.h"
#include "Util/MessageSender.h"
#include "Util/Minidump.h"
#include "VideoEngine/AnyChat/AnyChatVideoEngine.h"
#include "VideoEngine/CaptureReleasedEvent.h"
#include "VideoEngine/CurrentEngine.h"
#include "VideoEngine/RoomContext.h"
#include "VideoRender/SplendidMgr.h"

namespace zarn {

using nlohmann::json;

namespace {

constexpr uint32_t kAckSlowEnter = 200;
constexpr uint32_t kAckEnterFailed = 201;
constexpr uint32_t kAckCameraFailed = 202;
constexpr int kMaxPictureSide = 8192;
constexpr WORD kSoundBits = 16;

std::string OwnUser() { return CRoomContext::GetInstance().GetUserId(false); }

void LogObject(const json& object) { ZARN_LOG(LogLevel::Info) << FormatJsonLogObject(kJsonLogInfo, 0, object); }

void LogResult(LogLevel level, int kind, DWORD code, const char* what) {
  ZARN_LOG(level) << FormatJsonLogText(kind, static_cast<int>(code), what);
}

}  // namespace

void CAnyChatVideoEngine::SendVideoAck(uint32_t status, const std::string& description, uint32_t elapsed) {
  VideoAckMessage ack(kEngineWord);
  ack.status = status;
  ack.decription = description;
  ack.userId = Utf8ToAnsiString(OwnUser());
  ack.elapsed = elapsed;
  CMessageSender::GetInstance().SendMessage(ack);
}

// ---- notify messages -----------------------------------------------------------

void CAnyChatVideoEngine::OnNotifyMessage(DWORD message, DWORD wparam, DWORD lparam, void* user_value) {
  auto* engine = static_cast<CAnyChatVideoEngine*>(user_value);
  if (!engine) return;
  TaskThread::Task task;
  switch (message) {
    case kBracMsgConnect: task = [engine, wparam] { engine->OnConnect(wparam != 0); }; break;
    case kBracMsgLogin: task = [engine, wparam, lparam] { engine->OnLogin(wparam, lparam); }; break;
    case kBracMsgEnterRoom: task = [engine, wparam, lparam] { engine->OnEnterRoom(wparam, lparam); }; break;
    case kBracMsgMicState: task = [engine, wparam, lparam] { engine->OnMicState(wparam, lparam != 0); }; break;
    case kBracMsgUserJoinLeave: task = [engine, wparam, lparam] { engine->OnRemoteJoinLeave(wparam, lparam); }; break;
    case kBracMsgLinkClose: task = [engine] { engine->OnLinkClose(); }; break;
    case kBracMsgOnlineUser: task = [engine, wparam, lparam] { engine->OnOnlineUser(wparam, lparam); }; break;
    case kBracMsgUserAtRoom: task = [engine, wparam, lparam] { engine->OnUserAtRoom(wparam, lparam != 0); }; break;
    case kBracMsgVideoStatus: task = [engine, wparam, lparam] { engine->OnUserVideoStatus(wparam, lparam); }; break;
    case kBracMsgSdkWarning: task = [engine, wparam] { engine->OnSdkWarning(wparam); }; break;
    default: return;
  }
  engine->PostTask(std::move(task), TaskThread::kPriorityList);
}

void CAnyChatVideoEngine::OnConnect(bool connected) {
  if (connected)
    ZARN_LOG(LogLevel::Info) << "connect success...";
  else
    ZARN_LOG(LogLevel::Error) << "connect fail...";
  connected_ = connected;
  connecting_ = false;
  const bool start_waited = start_awaits_connect_;
  start_awaits_connect_ = false;
  if (connected && started_) {
    Login();
  } else if (started_ && start_waited) {
    // The start waited for this connect instead of sending its own: it sends it now.
    ConnectToCloud();
  }
  ApplyAudioConfig();
}

void CAnyChatVideoEngine::OnLogin(DWORD user_id, DWORD error) {
  int64_t channel = 0;
  {
    std::lock_guard<std::mutex> lock(options_lock_);
    auto it = options_.find("roomId");
    if (it != options_.end()) JsonToInt64(*it, &channel);
  }
  LogObject({{"code", error},
             {"uid", user_id},
             {"channel", channel},
             {"type", "Login"},
             {"describe", std::string("local user login ") + (error == 0 ? "success" : "fail")}});
  login_user_id_ = std::to_string(user_id);
  logged_in_ = error == 0;
  if (error != 0) return;
  own_uid_ = user_id;
  RemoveUserByName(OwnUser());
  AddUserName(user_id);
  if (started_) EnterRoom();
  StartNetQualityTimer();
}

void CAnyChatVideoEngine::OnEnterRoom(DWORD room, DWORD error) {
  ZARN_LOG(LogLevel::Info) << "rtcinfo    acrtc local enter room " << (error == 0 ? "success" : "fail") << "|room id "
                           << room << " state " << static_cast<int32_t>(error);
  if (error == 0) ReportEngineEvent(kEventUserJoined, OwnUser(), 0);
  joined_ = error == 0;
  if (error != 0) {
    ZARN_LOG(LogLevel::Warn) << "rtcinfo    acrtc enter room " << room << " failed: " << static_cast<int32_t>(error);
    ReportEnterFailed();
    return;
  }
  if (!started_) {
    ZARN_LOG(LogLevel::Info) << "has left room , so leave";
    BRAC_LeaveRoom(room);
    return;
  }
  if (std::to_string(room) != room_id_) {
    BRAC_LeaveRoom(kBracOwnUser);
    BRAC_EnterRoomEx(room_id_.c_str(), "");
    ZARN_LOG(LogLevel::Info) << "leave room before enter a new room!";
    return;
  }

  const DWORD t = GetTickCount();
  ZARN_LOG(LogLevel::Info) << "local enter room start open devices";
  // A start after a stop is answered by this result, not by a login result:
  // the quality report starts again here.
  StartNetQualityTimer();
  if (!room_id_.empty() && joined_) {
    PushStreamOption push = CRoomContext::GetInstance().GetPushStream();
    SetLocalVideo(push.video);
    SetLocalAudio(push.audio);
    sent_push_ = push;
    LogUserState(kBracOwnUser);
  }
  SaveCurrentDevices(kDeviceCamera | kDeviceMic | kDeviceSpeaker);
  const DWORD elapsed = t - start_tick_;
  if (elapsed > kSlowEnterMs) SendVideoAck(kAckSlowEnter, "user join room spend so much time!", elapsed);
}

void CAnyChatVideoEngine::OnOnlineUser(DWORD count, DWORD room) {
  ZARN_LOG(LogLevel::Info) << "online user numbers  " << count << "|room id " << room;
  if (!room_id_.empty() && joined_) ApplyPullToOnlineUsers(CRoomContext::GetInstance().GetRemoteUsers());
}

void CAnyChatVideoEngine::ApplyPullToOnlineUsers(const std::vector<PullStreamOption>& stored) {
  DWORD count = 0;
  DWORD r = BRAC_GetOnlineUser(nullptr, &count);
  if (r != 0) return LogResult(LogLevel::Error, kJsonLogError, r, "BRAC_GetOnlineUser");
  if (count == 0) {
    ZARN_LOG(LogLevel::Error) << "BRAC_GetOnlineUser User number is 0";
    return;
  }
  std::vector<DWORD> ids(count);
  r = BRAC_GetOnlineUser(ids.data(), &count);
  if (r != 0) return LogResult(LogLevel::Error, kJsonLogError, r, "BRAC_GetOnlineUser");
  if (count < ids.size()) ids.resize(count);
  for (DWORD id : ids) {
    AddUserName(id);
    std::string name = GetUserName(id);
    if (name.empty()) continue;
    for (const PullStreamOption& option : stored) {
      if (option.userId != name) continue;
      r = BRAC_UserSpeakControl(id, option.audio);
      ZARN_LOG(LogLevel::Info) << "rtcinfo    acrtc BRAC_UserSpeakControl state:" << r;
      r = BRAC_UserCameraControl(id, option.video);
      ZARN_LOG(LogLevel::Info) << "rtcinfo    acrtc BRAC_UserCameraControl state:" << r;
      break;
    }
  }
}

void CAnyChatVideoEngine::OnRemoteJoinLeave(DWORD user_id, DWORD joined) {
  LogObject({{"status", static_cast<int32_t>(joined)},
             {"uid", user_id},
             {"channel", room_id_},
             {"type", joined ? "RemoteJoinChannel" : "RemoteLeaveChannel"},
             {"describe", std::string("remote user ") + (joined ? " enter room" : " leave room")}});
  // The name is asked for once, at the join, and kept: the SDK forgets a user
  // who has left (and may already have when his join is handled).
  std::string name;
  if (joined) {
    AddUserName(user_id);
    name = KeptUserName(user_id);
  } else {
    name = TakeUserName(user_id);
  }
  if (name.empty()) name = GetUserName(user_id);
  ApplyRemoteUserSwitches(user_id, name, joined != 0);
  if (!callback_.load()) return;
  if (joined)
    ReportUserEntered(name);
  else
    ReportUserLeft(user_id, name);
}

void CAnyChatVideoEngine::ReportUserEntered(const std::string& name) {
  if (name.empty()) {
    ZARN_LOG(LogLevel::Info) << "rtcinfo    acrtc a user joined whose name is not known: not reported";
    return;
  }
  ReportEngineEvent(kEventUserJoined, name, 0);
}

void CAnyChatVideoEngine::ReportUserLeft(DWORD user_id, const std::string& name) {
  if (name.empty()) {
    // His name was never learnt: the view still has to hear that he went.
    ZARN_LOG(LogLevel::Info) << "rtcinfo    acrtc a user left whose name is not known: reported by his id " << user_id;
    ReportEngineEvent(kEventUserLeft, std::to_string(user_id), 0);
    return;
  }
  ReportEngineEvent(kEventUserLeft, name, 0);
}

void CAnyChatVideoEngine::ReportEnterFailed() { SendVideoAck(kAckEnterFailed, "enter room failed", 0); }

void CAnyChatVideoEngine::ApplyRemoteUserSwitches(DWORD user_id, const std::string& name, bool joined) {
  if (name == OwnUser()) return;
  for (const PullStreamOption& option : CRoomContext::GetInstance().GetRemoteUsers()) {
    if (option.userId != name) continue;
    if (joined) {
      DWORD r = BRAC_UserSpeakControl(user_id, option.audio);
      LogResult(LogLevel::Error, kJsonLogError, r, "BRAC_UserSpeakControl state");
      r = BRAC_UserCameraControl(user_id, option.video);
      LogResult(LogLevel::Error, kJsonLogError, r, "BRAC_UserCameraControl state");
    } else {
      if (option.audio) {
        DWORD r = BRAC_UserSpeakControl(user_id, FALSE);
        LogResult(LogLevel::Error, kJsonLogError, r, "BRAC_UserSpeakControl state");
      }
      if (option.video) {
        DWORD r = BRAC_UserCameraControl(user_id, FALSE);
        LogResult(LogLevel::Error, kJsonLogError, r, "BRAC_UserCameraControl state");
      }
    }
    LogUserState(user_id);
  }
}

void CAnyChatVideoEngine::OnUserAtRoom(DWORD user_id, bool entered) {
  ZARN_LOG(LogLevel::Info) << "user request " << (entered ? " enter room" : " leave room") << "|user id: " << user_id;
}

void CAnyChatVideoEngine::OnUserVideoStatus(DWORD user_id, DWORD status) {
  ZARN_LOG(LogLevel::Info) << "user id: " << user_id << " video status:" << status;
  // The own user is -1 in the controls but its own AnyChat id here.
  const std::string name = GetUserName(user_id);
  if (name.empty() || name != OwnUser()) return;
  if (status == kBracVideoClosed && stopping_) {
    SetEvent(CaptureReleasedEvent());
  } else if (status == kBracVideoFailed && !stopping_) {
    ZARN_LOG(LogLevel::Warn) << "rtcinfo    acrtc own camera failed";
    ReportEngineEvent(kEventCameraState, name, 1);
    SendVideoAck(kAckCameraFailed, "anychat open camera failed!", 0);
  }
}

void CAnyChatVideoEngine::OnMicState(DWORD user_id, bool opened) {
  ZARN_LOG(LogLevel::Info) << "user id: " << user_id << (opened ? " open microphone" : " open microphone failed");
}

void CAnyChatVideoEngine::OnSdkWarning(DWORD code) { ZARN_LOG(LogLevel::Info) << "sdk warning code: " << code; }

void CAnyChatVideoEngine::OnLinkClose() {
  ZARN_LOG(LogLevel::Info) << "link close";
  if (!started_) return;
  ConnectToCloud();
}

void CAnyChatVideoEngine::LogUserState(DWORD user_id) {
  DWORD state = 0;
  DWORD r = BRAC_GetCameraState(user_id, &state);
  ZARN_LOG(LogLevel::Info) << "user id " << user_id << " camera state " << state << " |ret " << r;
  r = BRAC_GetSpeakState(user_id, &state);
  ZARN_LOG(LogLevel::Info) << "user id " << user_id << " speak state " << state << " |ret " << r;
  r = BRAC_QueryUserState(user_id, kBracUserInfoCameraState, reinterpret_cast<char*>(&state), sizeof(state));
  ZARN_LOG(LogLevel::Info) << "user id " << user_id << " @BRAC_QueryUserState camera state " << state << " |ret " << r;
  r = BRAC_QueryUserState(user_id, kBracUserInfoSpeakState, reinterpret_cast<char*>(&state), sizeof(state));
  ZARN_LOG(LogLevel::Info) << "user id " << user_id << " speak state " << state << " |ret " << r;
}

// ---- network quality -------------------------------------------------------------

void CAnyChatVideoEngine::StartNetQualityTimer() {
  std::lock_guard<std::mutex> lock(timer_lock_);
  if (net_quality_timer_ != 0 || !started_) return;
  // Synchronous kill: once timeKillEvent returns no report runs.
  net_quality_timer_ =
      timeSetEvent(kNetQualityPeriodMs, 0, &CAnyChatVideoEngine::NetQualityTimerProc, reinterpret_cast<DWORD_PTR>(this),
                   TIME_PERIODIC | TIME_CALLBACK_FUNCTION | TIME_KILL_SYNCHRONOUS);
  if (net_quality_timer_ == 0) ZARN_LOG(LogLevel::Error) << "rtcinfo    acrtc network quality timer not started";
}

void CAnyChatVideoEngine::KillNetQualityTimer() {
  std::lock_guard<std::mutex> lock(timer_lock_);
  if (net_quality_timer_ == 0) return;
  timeKillEvent(net_quality_timer_);
  net_quality_timer_ = 0;
}

void CALLBACK CAnyChatVideoEngine::NetQualityTimerProc(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
  reinterpret_cast<CAnyChatVideoEngine*>(user)->OnNetQuality();
}

void CAnyChatVideoEngine::OnNetQuality() {
  CRoomContext& room = CRoomContext::GetInstance();
  std::lock_guard<std::mutex> lock(user_names_lock_);
  for (const auto& [id, user] : user_names_) {
    const uint64_t now = NowUnixMs();
    const bool due = room.UpdateUserStamp(user, now, static_cast<uint64_t>(netQualityLogInterval()));
    if (user.empty()) continue;
    uint32_t quality = 0;
    BRAC_QueryUserState(id, kBracUserInfoNetQuality, reinterpret_cast<char*>(&quality), sizeof(quality));
    if (quality < kPoorQuality && !due) continue;
    uint32_t lost = 0;
    BRAC_QueryUserState(id, kBracUserInfoPacketLoss, reinterpret_cast<char*>(&lost), sizeof(lost));
    NetQualityMessage message(kEngineWord, user);
    message.timestamps = static_cast<uint64_t>(room.GetTimeOffset()) + now;
    message.lessonId = room.GetLessonPlanId();
    message.userId = user;
    message.videoLostRate = static_cast<int32_t>(lost);
    message.audiolostRate = static_cast<int32_t>(lost);
    message.netQuality = static_cast<int32_t>(quality);
    if (quality >= kPoorQuality) {
      LogObject({{"quality", quality},
                 {"dwLostRate", lost},
                 {"uid", id},
                 {"systemId", user},
                 {"type", "NetworkState"},
                 {"describe", "local network quality is poor"}});
      CMessageSender::GetInstance().SendMessage(message);
    }
    if (due) ZARN_LOG(LogLevel::Info) << message.toJson();
  }
}

// ---- pictures and sound ----------------------------------------------------------

bool CAnyChatVideoEngine::PictureFits(const BITMAPINFOHEADER& header, DWORD length) {
  if (header.biBitCount != 24 && header.biBitCount != 32) return false;
  const int64_t width = header.biWidth;
  const int64_t height = header.biHeight < 0 ? -static_cast<int64_t>(header.biHeight) : header.biHeight;
  if (width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide) return false;
  const int64_t stride = (width * header.biBitCount + 31) / 32 * 4;
  return static_cast<int64_t>(length) >= stride * height;
}

bool CAnyChatVideoEngine::SoundFits(const WAVEFORMATEX& format, DWORD length) {
  return format.wBitsPerSample == kSoundBits && format.nChannels > 0 &&
         format.nBlockAlign == format.nChannels * (kSoundBits / 8) && length % format.nBlockAlign == 0;
}

void CAnyChatVideoEngine::OnAnyChatVideoDataExCallBack(DWORD user_id, const void* buffer, DWORD length,
                                                       BITMAPINFOHEADER header, DWORD, void* user_value) {
  auto* engine = static_cast<CAnyChatVideoEngine*>(user_value);
  if (engine && CurrentEngineType().load() == kEngineAnyChat) engine->DeliverPicture(user_id, buffer, length, header);
}

void CAnyChatVideoEngine::DeliverPicture(DWORD user_id, const void* buffer, DWORD length,
                                         const BITMAPINFOHEADER& header) {
  try {
    const std::string name = GetUserName(user_id);
    if (name.empty()) return;
    // Width, height and size come from the SDK: a picture they do not describe
    // would be read past its end by the view.
    if (!buffer || !PictureFits(header, length)) {
      if (picture_failures_++ == 0)
        ZARN_LOG(LogLevel::Warn) << "OnAnyChatVideoDataExCallBack fail: picture of " << header.biWidth << "x"
                                 << header.biHeight << "x" << header.biBitCount << " in " << length << " bytes dropped";
      return;
    }
    VideoFrame frame;
    frame.bitsPerPixel = header.biBitCount;
    frame.width = header.biWidth;
    frame.height = header.biHeight;
    frame.size = length;
    PutUserFrame(name, frame);
    if (!frame.data) {
      ++picture_failures_;
      return;
    }
    memcpy(frame.data.get(), buffer, length);
    ReportVideoFrame(&frame, name);
    if (int failures = picture_failures_.exchange(0); failures > 0)
      ZARN_LOG(LogLevel::Warn) << "OnAnyChatVideoDataExCallBack fail index:" << failures;
  } catch (const std::exception& e) {
    if (picture_failures_++ == 0) ZARN_LOG(LogLevel::Warn) << "OnAnyChatVideoDataExCallBack fail:" << e.what();
  } catch (...) {
    if (picture_failures_++ == 0) ZARN_LOG(LogLevel::Warn) << "rtcwarn    OnAnyChatVideoDataExCallBack fail...";
  }
}

void CAnyChatVideoEngine::OnAudioData(DWORD user_id, const void* buffer, DWORD length, WAVEFORMATEX format,
                                      void* user_value) {
  if (auto* engine = static_cast<CAnyChatVideoEngine*>(user_value))
    engine->DeliverSound(user_id, buffer, length, format);
}

void CAnyChatVideoEngine::DeliverSound(DWORD user_id, const void* buffer, DWORD length, const WAVEFORMATEX& format) {
  const std::string name = GetUserName(user_id);
  if (format.wBitsPerSample != kSoundBits) {
    ZARN_LOG(LogLevel::Info) << "Unsupported Audio Format";
    return;
  }
  // A block alignment of 0 would divide by zero, a wrong one read past the block.
  if (!buffer || !SoundFits(format, length)) {
    if (sound_failures_++ == 0)
      ZARN_LOG(LogLevel::Warn) << "rtcwarn    acrtc sound block dropped: " << length << " bytes, block alignment "
                               << format.nBlockAlign << ", " << format.nChannels << " channels";
    return;
  }
  if (int failures = sound_failures_.exchange(0); failures > 0)
    ZARN_LOG(LogLevel::Warn) << "rtcwarn    acrtc sound blocks dropped in a row: " << failures;
  SplendidMgr::GetInstance().PushAudio(static_cast<const int16_t*>(buffer), length / format.nBlockAlign,
                                       static_cast<uint8_t>(format.nChannels),
                                       static_cast<int32_t>(format.nSamplesPerSec), name);
}

}  // namespace zarn
