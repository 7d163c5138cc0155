// CAgoraEngine: the SDK's callbacks, the pictures and the mixed sound.
// Callbacks that change engine state or call the SDK only copy their arguments
// and post to the task thread's priority list; the rest run on the SDK's thread.
#include <algorithm>
#include <atomic>
#include <exception>

#include "Messages/NetQualityMessage.h"
#include "Messages/VideoAckMessage.h"
#include "ServiceUtil/TextConvert.h"
#include "Util/JsonLog.h"
#include "Util/LogLine.h"
#include "Util/MessageSender.h"
#include "Util/Minidump.h"
#include "VideoEngine/Agora/AgoraEngine.h"
#include "VideoEngine/CaptureReleasedEvent.h"
#include "VideoEngine/Common/I420UserFrame.h"
#include "VideoEngine/CurrentEngine.h"
#include "VideoEngine/RoomContext.h"
#include "VideoRender/SplendidMgr.h"

namespace zarn {

namespace rtc = agora::rtc;
using nlohmann::json;

namespace {

// The status values of the VideoAck messages this file sends: slow join, channel warning and
// camera given up.
constexpr uint32_t kAckSlowJoin = 200;
constexpr uint32_t kAckWarning = 201;
constexpr uint32_t kAckCameraFailed = 202;
constexpr int kQualityReported = 2;  // qualities above this reach the host

// The SDK's texts are copied because the posted tasks run after the callback has returned; a null
// text becomes empty.
std::string Copy(const char* text) { return text ? text : std::string(); }

std::string OwnUser() { return CRoomContext::GetInstance().GetUserId(false); }

void LogObject(const json& object) { ZARN_LOG(LogLevel::Info) << FormatJsonLogObject(kJsonLogInfo, 0, object); }

}  // namespace

// The SDK reports the own user as 0, so 0 is shown as the own bare id and every other id as its
// decimal number.
std::string CAgoraEngine::UserText(rtc::uid_t uid) { return uid == 0 ? OwnUser() : std::to_string(uid); }

void CAgoraEngine::SendVideoAck(uint32_t status, const std::string& description, const std::string& user_id,
                                uint32_t elapsed) {
  VideoAckMessage ack(kEngineWord);
  ack.status = status;
  ack.decription = description;
  // Ids come from the host as UTF-8; messages are ANSI until they leave.
  ack.userId = Utf8ToAnsiString(user_id);
  ack.elapsed = elapsed;
  CMessageSender::GetInstance().SendMessage(ack);
}

// ---- posted to the task thread -------------------------------------------

void CAgoraEngine::onWarning(int code, const char* text) {
  // Posting to the priority list keeps every change to engine state and every SDK call on the task
  // thread, ahead of its ordinary tasks.
  PostTask([this, code, t = Copy(text)] { cbWarning(code, t); }, TaskThread::kPriorityList);
}

void CAgoraEngine::onError(int code, const char* text) {
  PostTask([this, code, t = Copy(text)] { cbError(code, t); }, TaskThread::kPriorityList);
}

void CAgoraEngine::onOwnJoinSuccess(const char* channel, rtc::uid_t uid, int elapsed_ms) {
  PostTask([this, c = Copy(channel), uid, elapsed_ms] { cbLocalJoined(c, uid, elapsed_ms); },
           TaskThread::kPriorityList);
}

void CAgoraEngine::onRemoteUserJoined(rtc::uid_t uid, int elapsed_ms) {
  PostTask([this, uid, elapsed_ms] { cbRemoteJoined(uid, elapsed_ms); }, TaskThread::kPriorityList);
}

void CAgoraEngine::onRemoteUserOffline(rtc::uid_t uid, int reason) {
  PostTask([this, uid, reason] { cbUserOffline(uid, reason); }, TaskThread::kPriorityList);
}

void CAgoraEngine::onAudioDeviceState(const char* device_id, int device_type, int device_state) {
  PostTask([this, id = Copy(device_id), device_type,
            device_state] { cbAudioDeviceStateChanged(id, device_type, device_state); },
           TaskThread::kPriorityList);
}

void CAgoraEngine::onVideoDeviceState(const char* device_id, int device_type, int device_state) {
  PostTask([this, id = Copy(device_id), device_type,
            device_state] { cbVideoDeviceStateChanged(id, device_type, device_state); },
           TaskThread::kPriorityList);
}

void CAgoraEngine::cbWarning(int code, const std::string& text) {
  json object = {{"func", "CAgoraEngine::cbWarning"}, {"code", code}, {"warn", CodeText(code)}, {"msg", text}};
  // Positive codes are logged at warning level and zero or negative codes at info level.
  ZARN_LOG(LogLevel::Info) << FormatJsonLogObject(code >= 1 ? kJsonLogWarn : kJsonLogInfo, code, object);
  // Only these three channel warnings reach the host, as a VideoAck of status 201; all other
  // warnings are only logged.
  if (code == rtc::kWarnNoChannelResources || code == rtc::kWarnOpenChannelTimeout ||
      code == rtc::kWarnOpenChannelRejected)
    SendVideoAck(kAckWarning, CodeText(code), OwnUser(), 0);
}

void CAgoraEngine::cbError(int code, const std::string& text) {
  json object = {{"func", "CAgoraEngine::cbError"}, {"code", code}, {"err", CodeText(code)}, {"msg", text}};
  if (code != 0)
    ZARN_LOG(LogLevel::Error) << FormatJsonLogObject(kJsonLogError, code, object);
  else
    LogObject(object);

  // Only a failed camera start is acted on, and only while started with an engine and with the own
  // push stream wanting video.
  if (code != rtc::kErrCameraStartFailed || !engine_ || !started_ || !CRoomContext::GetInstance().GetPushStream().video)
    return;
  // The counter starts at 0 after a join with video, so values 0 to 19 give 20 retries. Each retry
  // waits for the capture's release and enables video again.
  if (camera_retries_ < kCameraRetries) {
    WaitForCaptureRelease();
    engine_->enableVideo();
    ++camera_retries_;
    return;
  }
  // Given up: every further failure says so again.
  SendVideoAck(kAckCameraFailed, CodeText(code), OwnUser(), 0);
  ReportEngineEvent(kEventCameraState, OwnUser(), 1);
}

void CAgoraEngine::cbLocalJoined(const std::string& channel, rtc::uid_t uid, int elapsed_ms) {
  const std::string own = OwnUser();
  // Own switches are applied only after Start; before it the join is only logged and marked.
  if (started_) {
    PushStreamOption push = CRoomContext::GetInstance().GetPushStream();
    ReportEngineEvent(kEventUserJoined, own, 0);
    rtc::IRtcEngineParameter* parameters = QueryParameters();
    if (push.video) {
      camera_retries_ = 0;
      // The previous capture must be released before the capture switches turn the camera on
      // again.
      WaitForCaptureRelease();
    }
    SetCaptureSwitches(parameters, push.video);
    SetOwnVideo(parameters, push.video);
    SetOwnAudio(parameters, push.audio);
    // The devices in use after the join are written to the store, looked up in the lists the last
    // selections filled.
    SaveCurrentDevices();
    if (parameters) parameters->release();
  }
  LogObject({{"channel", channel},
             {"uid", uid},
             {"elapsed", elapsed_ms},
             {"type", "LocalJoinChannel"},
             {"describe", "local user join channel success"}});
  // joined_ is set even when not started, which the device-state handlers check before choosing
  // devices.
  joined_ = true;
  // Example: a join of 4500 ms exceeds 4000 ms and sends status 200 with elapsed 4500.
  if (elapsed_ms > kSlowJoinMs)
    SendVideoAck(kAckSlowJoin, "join room spend so much time!", own, static_cast<uint32_t>(elapsed_ms));
}

void CAgoraEngine::cbRemoteJoined(rtc::uid_t uid, int elapsed_ms) {
  // A user is added on every join, so a user who joins twice is listed twice until two offline
  // reports remove both entries.
  joined_users_.push_back(uid);
  const std::string user = std::to_string(uid);
  rtc::IRtcEngineParameter* parameters = engine_ ? QueryParameters() : nullptr;
  // The remote stream type is set for every joining user once the engine exists, even before
  // Start.
  if (engine_) SetParameters(parameters, RemoteStreamText(uid));
  if (started_) {
    bool audio = false, video = false;
    // Only the first announced entry of this user counts; an announced user's joining is also
    // reported to the host.
    for (const PullStreamOption& option : CRoomContext::GetInstance().GetRemoteUsers()) {
      if (option.userId != user) continue;
      ReportEngineEvent(kEventUserJoined, user, 0);
      audio = option.audio;
      video = option.video;
      break;
    }
    // Someone the host has not announced is neither seen nor heard until the host says so.
    SetParameter(parameters, "rtc.video.mute_peer", MutePeerText(uid, !video));
    SetParameter(parameters, "rtc.audio.mute_peer", MutePeerText(uid, !audio));
  }
  if (parameters) parameters->release();
  LogObject({{"uid", uid},
             {"elapsed", elapsed_ms},
             {"type", "RemoteJoinChannel"},
             {"describe", "remote user join channel success"}});
  if (elapsed_ms > kSlowJoinMs)
    SendVideoAck(kAckSlowJoin, "user join room spend so much time!", user, static_cast<uint32_t>(elapsed_ms));
}

void CAgoraEngine::cbUserOffline(rtc::uid_t uid, int reason) {
  // Only the first entry of the user is removed; an unknown user leaves the list as it is.
  auto it = std::find(joined_users_.begin(), joined_users_.end(), uid);
  if (it != joined_users_.end()) joined_users_.erase(it);
  LogObject({{"func", "CAgoraEngine::cbUserOffline"}, {"uid", uid}, {"reason", reason}});
  // Example: kOfflineQuit logs "rodi user id 42leave channel..."; other reasons add nothing after
  // the id.
  const char* why = reason == rtc::kOfflineQuit      ? "leave channel..."
                    : reason == rtc::kOfflineDropped ? "leave channel because of the timeout drop..."
                                                     : "";
  ZARN_LOG(LogLevel::Info) << "rodi user id " << uid << why;
  // The host hears of the leave for any reason, whether or not the user was listed.
  ReportEngineEvent(kEventUserLeft, std::to_string(uid), 0);
}

// ---- on the SDK's thread -------------------------------------------------

void CAgoraEngine::onOwnRejoinSuccess(const char* channel, rtc::uid_t uid, int elapsed_ms) {
  LogObject({{"func", "CAgoraEngine::onRejoinChannelSuccess"},
             {"channel", Copy(channel)},
             {"uid", uid},
             {"elapsed", elapsed_ms}});
  // A rejoin only marks the channel joined again; the own switches are not applied again as after
  // a first join.
  joined_ = true;
}

void CAgoraEngine::onOwnLeave(const rtc::RtcStats& stats) {
  ZARN_LOG(LogLevel::Trace) << FormatJsonLogObject(kJsonLogInfo, 0,
                                                   {{"func", "CAgoraEngine::onLeaveChannel"},
                                                    {"duration", stats.duration},
                                                    {"txBytes", stats.txBytes},
                                                    {"rxBytes", stats.rxBytes},
                                                    {"txKBitRate", stats.txKBitRate},
                                                    {"rxKBitRate", stats.rxKBitRate},
                                                    {"userCount", stats.userCount},
                                                    {"cpuAppUsage", stats.cpuAppUsage},
                                                    {"cpuTotalUsage", stats.cpuTotalUsage}});
  joined_ = false;
  {
    // The handle is read under the lock that guards it, so it does not change between the null
    // check and SetEvent.
    std::lock_guard<std::mutex> lock(leave_wait_lock_);
    if (leave_wait_) SetEvent(leave_wait_);
  }
  ReportEngineEvent(kEventUserLeft, OwnUser(), 0);
  // Leaving also counts as the capture's release, so a camera start waiting on it need not wait
  // out its timeout.
  SetEvent(CaptureReleasedEvent());
}

void CAgoraEngine::onConnectionInterrupted() { ZARN_LOG(LogLevel::Info) << "connection interrupted"; }
void CAgoraEngine::onConnectionLost() { ZARN_LOG(LogLevel::Info) << "connection lost"; }
void CAgoraEngine::onCameraReady() { ZARN_LOG(LogLevel::Info) << "camera ready"; }
void CAgoraEngine::onVideoStopped() { ZARN_LOG(LogLevel::Info) << "video stopped"; }

void CAgoraEngine::onActiveSpeaker(rtc::uid_t uid) {
  LogObject({{"func", "CAgoraEngine::onActiveSpeaker"}, {"uid", uid}});
}

void CAgoraEngine::onUserMutedAudio(rtc::uid_t uid, bool muted) {
  LogObject({{"func", "CAgoraEngine::onUserMuteAudio"}, {"uid", uid}, {"muted", muted}});
}

void CAgoraEngine::onUserMutedVideo(rtc::uid_t uid, bool muted) {
  LogObject({{"func", "CAgoraEngine::onUserMuteVideo"}, {"uid", uid}, {"muted", muted}});
}

void CAgoraEngine::onUserEnabledVideo(rtc::uid_t uid, bool enabled) {
  LogObject({{"func", "CAgoraEngine::onUserEnableVideo"}, {"uid", uid}, {"enabled", enabled}});
}

void CAgoraEngine::onUserVideoSwitch(rtc::uid_t uid, bool on) {
  // Only the own user turning video off signals the capture's release; other users and turning on
  // change nothing.
  if (!on && UserText(uid) == OwnUser()) SetEvent(CaptureReleasedEvent());
}

// Quality reports: one stamp per user across all five, so a user's report is
// logged at most once per interval and never at his first one.

bool CAgoraEngine::QualityDue(rtc::uid_t uid, uint64_t* now, std::string* user) {
  *now = NowUnixMs();
  *user = UserText(uid);
  // The room context keeps the stamp per user and answers whether the interval has passed since
  // the last report.
  return CRoomContext::GetInstance().UpdateUserStamp(*user, *now, static_cast<uint64_t>(netQualityLogInterval()));
}

NetQualityMessage CAgoraEngine::QualityMessage(const std::string& user, uint64_t timestamp) {
  NetQualityMessage message(kEngineWord, Utf8ToAnsiString(user));
  message.lessonId = CRoomContext::GetInstance().GetLessonPlanId();
  message.timestamps = timestamp;
  return message;
}

namespace {
uint64_t WithHostOffset(uint64_t now) {
  return now + static_cast<uint64_t>(CRoomContext::GetInstance().GetTimeOffset());
}
}  // namespace

void CAgoraEngine::onAudioQuality(rtc::uid_t uid, int quality, unsigned short delay, unsigned short lost) {
  uint64_t now;
  std::string user;
  bool due = QualityDue(uid, &now, &user);
  // Example: a quality of 3 that is not due is still sent to the host but not logged; a quality of
  // 1 that is not due does nothing.
  if (!due && quality <= kQualityReported) return;
  NetQualityMessage message = QualityMessage(user, WithHostOffset(now));
  message.audioDelay = delay;
  message.audiolostRate = lost;
  message.netQuality = quality;
  // The host gets the message only for poor quality; the periodic log line holds it at any
  // quality.
  if (quality > kQualityReported) {
    LogObject({{"func", "CAgoraEngine::onAudioQuality"},
               {"uid", uid},
               {"quality", quality},
               {"delay", delay},
               {"lost", lost}});
    CMessageSender::GetInstance().SendMessage(message);
  }
  if (due) ZARN_LOG(LogLevel::Info) << message.toJson();
}

void CAgoraEngine::onNetworkQuality(rtc::uid_t uid, int tx_quality, int rx_quality) {
  uint64_t now;
  std::string user;
  bool due = QualityDue(uid, &now, &user);
  // The worse direction counts: tx 1 and rx 4 give 4, which is sent to the host.
  int worst = std::max(tx_quality, rx_quality);
  if (!due && worst <= kQualityReported) return;
  NetQualityMessage message = QualityMessage(user, WithHostOffset(now));
  message.netQuality = worst;
  if (worst > kQualityReported) {
    LogObject({{"txQuality", tx_quality},
               {"rxQuality", rx_quality},
               {"status", "(txQuality" + std::to_string(tx_quality) + ",rxQuality" + std::to_string(rx_quality) + ")"},
               {"type", "NetworkState"},
               {"uid", uid}});
    CMessageSender::GetInstance().SendMessage(message);
  }
  if (due) ZARN_LOG(LogLevel::Info) << message.toJson();
}

void CAgoraEngine::onRemoteAudioDelay(rtc::uid_t uid, unsigned short delay, unsigned short lost, unsigned short) {
  uint64_t now;
  std::string user;
  // Delay reports only reach the log and never the host; jitter is not recorded.
  if (!QualityDue(uid, &now, &user)) return;
  NetQualityMessage message = QualityMessage(user, now);  // this one without the host's offset
  message.audioDelay = delay;
  message.audiolostRate = lost;
  ZARN_LOG(LogLevel::Info) << message.toJson();
}

void CAgoraEngine::onRemoteVideoDelay(rtc::uid_t uid, unsigned short delay, unsigned short lost, unsigned short) {
  uint64_t now;
  std::string user;
  if (!QualityDue(uid, &now, &user)) return;
  NetQualityMessage message = QualityMessage(user, WithHostOffset(now));
  message.videoDelay = delay;
  message.videoLostRate = lost;
  ZARN_LOG(LogLevel::Info) << message.toJson();
}

void CAgoraEngine::onRemoteVideoState(rtc::uid_t uid, int state) {
  uint64_t now;
  std::string user;
  if (!QualityDue(uid, &now, &user)) return;
  NetQualityMessage message = QualityMessage(user, WithHostOffset(now));
  // Only the frozen state marks the user's picture as stuck; every other state clears the mark.
  message.bCarton = state == rtc::kRemoteVideoFrozen;
  ZARN_LOG(LogLevel::Info) << message.toJson();
}

// ---- pictures and sound --------------------------------------------------

bool CAgoraEngine::onCaptureVideoFrame(agora::media::VideoFrame& frame) {
  return DeliverPicture(OwnUser(), frame, "onCaptureVideoFrame");
}

bool CAgoraEngine::onRenderVideoFrame(unsigned int uid, agora::media::VideoFrame& frame) {
  return DeliverPicture(std::to_string(uid), frame, "onRenderVideoFrame");
}

bool CAgoraEngine::DeliverPicture(const std::string& user, agora::media::VideoFrame& frame, const char* what) {
  // Pictures are dropped while another engine type is current, so only this engine's pictures
  // reach the window.
  if (CurrentEngineType().load() != kEngineAgora) return true;
  try {
    I420Planes planes;
    planes.y = frame.yBuffer;
    planes.u = frame.uBuffer;
    planes.v = frame.vBuffer;
    planes.y_stride = frame.yStride;
    planes.u_stride = frame.uStride;
    planes.v_stride = frame.vStride;
    planes.width = frame.width;
    planes.height = frame.height;
    // I420PlanesFit decides whether the sizes and strides given fit the planes before any bytes
    // are read.
    if (!I420PlanesFit(planes)) {
      // Reading such a picture would run past its planes. Said once per burst, not per picture.
      static std::atomic<unsigned> dropped{0};
      // The counter is shared by every user and both picture paths: the first drop and every
      // hundredth after it are logged.
      if (dropped++ % 100 == 0)
        ZARN_LOG(LogLevel::Warn) << "rtcinfo    picture of user " << user << " dropped: " << frame.width << "x"
                                 << frame.height << " strides " << frame.yStride << "/" << frame.uStride << "/"
                                 << frame.vStride;
      return true;
    }
    // Only 0 and 180 are handled: 180 flips the picture when it is stored, while other rotations
    // are logged and the picture is stored as given.
    if (frame.rotation != 0 && frame.rotation != 180)
      ZARN_LOG(LogLevel::Info) << "video frame rotation :" << frame.rotation;
    VideoFrame picture;
    // The picture goes to the main window only when it was stored for the user.
    if (PutI420UserFrame(user, planes, frame.rotation == 180, &picture)) ReportVideoFrame(&picture, user);
  } catch (const std::exception& e) {
    // A failure goes through onError with code -1, which is posted to the task thread and, not
    // being a camera failure, is only logged.
    onError(-1, (std::string(what) + " fail:" + e.what()).c_str());
  }
  return true;
}

bool CAgoraEngine::onMixedAudioFrame(agora::media::AudioFrame& frame) {
  // Only 16-bit PCM with a buffer, samples and 1 to 255 channels is passed on, because the channel
  // count is narrowed to 8 bits.
  if (frame.type != agora::media::kPcm16 || !frame.buffer || frame.samples <= 0 || frame.channels <= 0 ||
      frame.channels > 255)
    return true;
  // All of the mixed sound goes to the highlight recorder under the one name "mixed_user",
  // whatever users it contains.
  SplendidMgr::GetInstance().PushAudio(static_cast<const int16_t*>(frame.buffer), static_cast<uint32_t>(frame.samples),
                                       static_cast<uint8_t>(frame.channels), frame.samplesPerSec, "mixed_user");
  return true;
}

}  // namespace zarn
