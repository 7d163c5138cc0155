/*
 * Plays the RTC engine from a scenario: every API call goes through Answer, which applies the
 * scenario's delay and result and journals the call. initialize starts the event timeline and a
 * media pump, whose sinks read this engine's atomic flags and pass pictures and mixed sound to the
 * registered observers. Join and leave answers, timeline events and device changes reach the event
 * handler through Fire on the event thread; room-bound work is tagged so leaveChannel can cancel
 * it. Room state shared by the caller's thread and the event thread is guarded by room_lock_, and
 * the remaining state is atomic.
 */
#include "standins/agora/AgoraStandInEngine.h"

#include <windows.h>

#include <cstring>

#include "standins/agora/AgoraStandInAudioDevices.h"
#include "standins/agora/AgoraStandInDeviceCollection.h"
#include "standins/agora/AgoraStandInMediaEngine.h"
#include "standins/agora/AgoraStandInParameters.h"
#include "standins/agora/AgoraStandInText.h"
#include "standins/agora/AgoraStandInVideoDevices.h"

namespace zarn::standin {

using nlohmann::json;
namespace rtc = agora::rtc;
namespace media = agora::media;

namespace {

// The error codes match AgoraCodeText's table, so journals and texts agree.
constexpr int kErrInvalidArgument = -2;
constexpr int kErrNotInitialized = -7;
constexpr int kErrAlreadyInChannel = -17;
// Default delays in milliseconds for the join and leave answers, used when the scenario gives
// none.
constexpr int64_t kDefaultJoinDelayMs = 30;
constexpr int64_t kDefaultLeaveDelayMs = 10;

// A null text is journaled as JSON null rather than an empty string.
json Text(const char* text) { return text ? json(text) : json(nullptr); }

// The frame points into the picture's planes without copying, so it is valid only while p lives,
// which is the length of one observer call.
media::VideoFrame ToSdkFrame(const SentPicture& p) {
  media::VideoFrame f{};
  f.width = p.image->width;
  f.height = p.image->height;
  f.yStride = p.y_stride;
  f.uStride = p.u_stride;
  f.vStride = p.v_stride;
  f.yBuffer = p.image->y.data();
  f.uBuffer = p.image->u.data();
  f.vBuffer = p.image->v.data();
  f.rotation = p.rotation;
  return f;
}

}  // namespace

// Members are built in declaration order, so scenario_ is ready before devices_ reads its device
// list. A scenario that fails to load is journaled as its error text; construction still succeeds.
AgoraStandInEngine::AgoraStandInEngine() : scenario_(Scenario::FromEnvironment()), devices_(scenario_.devices()) {
  journal_.Note("created", {{"scenario", scenario_.error().empty() ? "ok" : scenario_.error()}});
}

AgoraStandInEngine::~AgoraStandInEngine() = default;

// A nonzero scenario result replaces the code's own result, and a zero one keeps it. Example: the
// scenario gives enableAudio delay 200 and result -7, so the caller blocks 200 ms and gets -7 even
// after initialize.
int AgoraStandInEngine::Answer(const char* call, const json& args, int result) {
  Reaction r = scenario_.ReactionFor(call);
  // Sleep blocks the caller's thread, which is how a slow service call is mimicked.
  if (r.delay_ms > 0) Sleep(static_cast<DWORD>(r.delay_ms));
  if (r.result != 0) result = r.result;
  journal_.Call(call, args, result);
  return result;
}

// The callback is journaled even when no handler is set, and the handler is loaded once per call.
template <typename F>
void AgoraStandInEngine::Fire(const char* name, const json& args, F call) {
  journal_.Callback(name, args);
  if (rtc::IRtcEngineEventHandler* handler = handler_.load()) call(handler);
}

int AgoraStandInEngine::initialize(const rtc::RtcEngineContext& context) {
  int result = Answer("initialize",
                      {{"appId", Text(context.appId)},
                       {"handler", context.eventHandler != nullptr},
                       {"window", context.windowHandle != nullptr}},
                      context.eventHandler ? 0 : kErrInvalidArgument);
  // exchange returns the old flag, so a second successful initialize returns 0 without starting
  // the threads again.
  if (result != 0 || initialized_.exchange(true)) return result;
  handler_ = context.eventHandler;
  events_.Start();
  // The pump shares users_ and journal_ with the engine, so remote users added by timeline events
  // also change the media it produces.
  media_ = std::make_unique<MediaPump>(scenario_.media(), users_, journal_);
  MediaPump::Sinks sinks;
  // Media counts as sent only after onOwnJoinSuccess was reported and before leave.
  sinks.sending = [this] { return in_room_.load(); };
  // The camera captures only if video is enabled, "rtc.video.capture" is not false, no camera
  // failure is pending and a camera is selected.
  sinks.capturing = [this] {
    return video_enabled_ && capture_on_ && !camera_failed_ && !devices_.Current(DeviceKind::kCamera).empty();
  };
  // The observer is loaded on each picture, so registering or clearing it takes effect on the next
  // frame.
  sinks.captured = [this](const SentPicture& p) {
    if (media::IVideoFrameObserver* o = video_observer_.load()) {
      media::VideoFrame f = ToSdkFrame(p);
      o->onCaptureVideoFrame(f);
    }
  };
  sinks.received = [this](uint32_t uid, const SentPicture& p) {
    if (media::IVideoFrameObserver* o = video_observer_.load()) {
      media::VideoFrame f = ToSdkFrame(p);
      o->onRenderVideoFrame(uid, f);
    }
  };
  // Mixed sound arrives as 16-bit PCM and is passed to the observer without copying.
  sinks.mixed = [this](const int16_t* samples, int count, int channels, int rate) {
    if (media::IAudioFrameObserver* o = audio_observer_.load()) {
      media::AudioFrame f{media::kPcm16, count, channels, rate, samples};
      o->onMixedAudioFrame(f);
    }
  };
  media_->Start(std::move(sinks));
  // Timeline entries anchored at start are tagged kStartTag, so leaveChannel's cancel leaves them
  // in place.
  Schedule(TimelineEntry::kAfterStart, kStartTag);
  return result;
}

int AgoraStandInEngine::queryInterface(int id, void** out) {
  // A null out pointer is answered with -2 and never written.
  if (!out) return Answer("queryInterface", {{"id", id}}, kErrInvalidArgument);
  *out = nullptr;
  // *out was cleared first, so any failing answer leaves it null.
  int result = Answer("queryInterface", {{"id", id}}, initialized_ ? 0 : kErrNotInitialized);
  if (result != 0) return result;
  // Each new object refers back to this engine and deletes itself on release.
  switch (id) {
    case rtc::kAudioDeviceManagerId:
      *out = static_cast<rtc::IAudioDeviceManager*>(new AgoraStandInAudioDevices(*this));
      break;
    case rtc::kVideoDeviceManagerId:
      *out = static_cast<rtc::IVideoDeviceManager*>(new AgoraStandInVideoDevices(*this));
      break;
    case rtc::kParameterInterfaceId:
      *out = static_cast<rtc::IRtcEngineParameter*>(new AgoraStandInParameters(*this));
      break;
    case rtc::kMediaEngineId: *out = static_cast<media::IMediaEngine*>(new AgoraStandInMediaEngine(*this)); break;
    // An unknown id leaves *out null and returns -2.
    default: return kErrInvalidArgument;
  }
  return 0;
}

void AgoraStandInEngine::ReleaseInterface(const char* name) {
  journal_.Call("releaseInterface", {{"name", name}}, nullptr);
}

int AgoraStandInEngine::enableVideo() {
  int result = Answer("enableVideo", json::object(), initialized_ ? 0 : kErrNotInitialized);
  if (result != 0) return result;
  video_enabled_ = true;
  camera_failed_ = false;  // the camera is opened again
  // The count comes from an "error" event's "failAgain". Example: failAgain 2 makes the next two
  // enableVideo calls each fail the camera again, and the third leaves it running.
  if (camera_failures_left_ > 0) {
    --camera_failures_left_;
    // The failure is reported 5 ms later on the event thread, after this call has returned
    // success.
    events_.Post(5, [this] { FailCamera(AgoraCodeText(rtc::kErrCameraStartFailed)); });
  }
  return result;
}

int AgoraStandInEngine::enableAudio() {
  return Answer("enableAudio", json::object(), initialized_ ? 0 : kErrNotInitialized);
}

int AgoraStandInEngine::setVideoProfile(int profile, bool swap) {
  return Answer("setVideoProfile", {{"profile", profile}, {"swap", swap}}, initialized_ ? 0 : kErrNotInitialized);
}

int AgoraStandInEngine::setVideoMode(int first, int second) {
  return Answer("setVideoMode", {{"first", first}, {"second", second}}, initialized_ ? 0 : kErrNotInitialized);
}

// The checks come in order: not initialized gives -7, a null or empty channel gives -2, then the
// scenario's "join" result, then -17 if a join is already in effect.
int AgoraStandInEngine::joinChannel(const char* token, const char* channel, const char* info, rtc::uid_t uid) {
  json args = {{"token", Text(token)}, {"channel", Text(channel)}, {"info", Text(info)}, {"uid", uid}};
  Reaction join = scenario_.ReactionFor("join", kDefaultJoinDelayMs);
  int result = 0;
  if (!initialized_)
    result = kErrNotInitialized;
  else if (!channel || !*channel)
    result = kErrInvalidArgument;
  else if (join.result != 0)
    result = join.result;
  {
    // Checking and setting in_channel_ under the lock keeps two joins, or a join and a leave, from
    // both passing the check.
    std::lock_guard<std::mutex> lock(room_lock_);
    if (result == 0 && in_channel_) result = kErrAlreadyInChannel;
    if (result == 0) {
      in_channel_ = true;
      channel_ = channel;
      uid_ = uid;
    }
  }
  journal_.Call("joinChannel", args, result);
  // With "never" the call succeeds and the channel is held, but no join answer is posted, so
  // in_room_ stays false and no media is sent.
  if (result != 0 || join.never) return result;
  Log("join channel " + std::string(channel) + " as " + std::to_string(uid));
  // The channel name is copied because the caller's pointer need not outlive this call.
  std::string name = channel;
  // Tagged kRoomTag so leaveChannel cancels the answer if it is still pending.
  events_.Post(
      join.delay_ms,
      [this, name, uid, elapsed = join.elapsed_ms] {
        {
          std::lock_guard<std::mutex> lock(room_lock_);
          // This covers a leave that came after the answer had already started running.
          if (!in_channel_) return;  // left before the answer
          // The join time is kept for onOwnLeave's duration.
          joined_at_ms_ = static_cast<int64_t>(journal_.NowMs());
        }
        in_room_ = true;
        Log("joined");
        Fire(
            "onOwnJoinSuccess", {{"channel", name}, {"uid", uid}, {"elapsed", elapsed}},
            [&](rtc::IRtcEngineEventHandler* h) { h->onOwnJoinSuccess(name.c_str(), uid, static_cast<int>(elapsed)); });
        // After-join entries also carry kRoomTag, so leaving cancels those still pending.
        Schedule(TimelineEntry::kAfterJoin, kRoomTag);
      },
      kRoomTag);
  return result;
}

int AgoraStandInEngine::leaveChannel() {
  bool was_in_channel;
  int64_t joined_at;
  {
    // in_channel_ is cleared before the answer, so a join answer already running sees the leave
    // and stops.
    std::lock_guard<std::mutex> lock(room_lock_);
    was_in_channel = in_channel_;
    in_channel_ = false;
    joined_at = joined_at_ms_;
  }
  int result = Answer("leaveChannel", json::object(), initialized_ ? 0 : kErrNotInitialized);
  // Leaving while not in a channel succeeds quietly and fires no callback.
  if (result != 0 || !was_in_channel) return result;
  events_.Cancel(kRoomTag);
  in_room_ = false;
  // Remote users are forgotten, so a later join starts with an empty room.
  users_.Clear();
  Log("leave channel");
  Reaction leave = scenario_.ReactionFor("leave", kDefaultLeaveDelayMs);
  // With "never" the leave takes effect but onOwnLeave is not reported.
  if (leave.never) return result;
  events_.Post(leave.delay_ms, [this, joined_at] {
    rtc::RtcStats stats{};
    // Duration is whole seconds, truncated. Example: joined at 2000 ms, now 12500 ms, gives 10500
    // / 1000 = 10.
    stats.duration = static_cast<unsigned>((journal_.NowMs() - static_cast<double>(joined_at)) / 1000);
    stats.userCount = 1;
    Fire("onOwnLeave", {{"duration", stats.duration}}, [&](rtc::IRtcEngineEventHandler* h) { h->onOwnLeave(stats); });
  });
  return result;
}

// The sync flag is only journaled; both paths stop and join the threads the same way.
void AgoraStandInEngine::release(bool sync) {
  journal_.Call("release", {{"sync", sync}}, nullptr);
  // Media first, so no picture arrives once the observers are gone; then the
  // events. Both threads are joined: nothing calls back after this returns.
  if (media_) media_->Stop();
  events_.Stop();
  // The handler is cleared only after events_.Stop, so no event callback races with it.
  handler_ = nullptr;
  Log("released");
  // The engine frees itself; callers must not touch it afterwards.
  delete this;
}

void AgoraStandInEngine::Schedule(TimelineEntry::Anchor anchor, int tag) {
  for (const TimelineEntry& entry : scenario_.timeline()) {
    if (entry.anchor != anchor) continue;
    // Each repeat is a separate event. Example: at_ms 100, every_ms 50, repeat 3 posts at 100, 150
    // and 200 ms from now.
    for (int i = 0; i < entry.repeat; ++i) {
      json args = entry.args;
      events_.Post(
          entry.at_ms + i * entry.every_ms, [this, args] { OnEvent(args); }, tag);
    }
  }
}

void AgoraStandInEngine::OnEvent(const json& e) {
  const std::string event = EntryText(e, "event", "");
  const auto uid = static_cast<rtc::uid_t>(EntryInt(e, "uid", 0));
  // Values are cut to 16 bits by unsigned conversion. Example: 70000 becomes 70000 - 65536 = 4464.
  const auto u16 = [&](const char* key) { return static_cast<unsigned short>(EntryInt(e, key, 0)); };
  RemoteUser user;
  // users_ is asked first; only an event it does not treat as a user event (kNone) falls through
  // to the words below.
  switch (users_.Apply(e, scenario_.media(), &user)) {
    case RemoteUsers::kJoined: {
      int elapsed = static_cast<int>(EntryInt(e, "elapsedMs", 0));
      Fire("onRemoteUserJoined", {{"uid", user.uid}, {"elapsed", elapsed}},
           [&](rtc::IRtcEngineEventHandler* h) { h->onRemoteUserJoined(user.uid, elapsed); });
      return;
    }
    case RemoteUsers::kLeft: {
      int reason = static_cast<int>(EntryInt(e, "reason", rtc::kOfflineQuit));
      Fire("onRemoteUserOffline", {{"uid", user.uid}, {"reason", reason}},
           [&](rtc::IRtcEngineEventHandler* h) { h->onRemoteUserOffline(user.uid, reason); });
      return;
    }
    case RemoteUsers::kPublished:
      // Only the fields the entry names are reported; muted is the inverse of the user's state
      // after Apply.
      if (e.contains("video"))
        Fire("onUserMutedVideo", {{"uid", user.uid}, {"muted", !user.video}},
             [&](rtc::IRtcEngineEventHandler* h) { h->onUserMutedVideo(user.uid, !user.video); });
      if (e.contains("audio"))
        Fire("onUserMutedAudio", {{"uid", user.uid}, {"muted", !user.audio}},
             [&](rtc::IRtcEngineEventHandler* h) { h->onUserMutedAudio(user.uid, !user.audio); });
      return;
    case RemoteUsers::kNone: break;
  }
  if (event == "deviceAdded" || event == "deviceRemoved" || event == "deviceState") {
    OnDeviceEvent(e);
  } else if (event == "warning" || event == "error") {
    int code = static_cast<int>(EntryInt(e, "code", 0));
    // Without "text", the code's text comes from AgoraCodeText. Example: code 1003 gives "camera
    // failed to start".
    std::string text = EntryText(e, "text", AgoraCodeText(code));
    if (event == "warning") {
      Fire("onWarning", {{"code", code}, {"text", text}},
           [&](rtc::IRtcEngineEventHandler* h) { h->onWarning(code, text.c_str()); });
      return;
    }
    // A camera start failure does not fire a plain onError; FailCamera reports both callbacks. A
    // missing "failAgain" resets the count to 0.
    if (code == rtc::kErrCameraStartFailed) {
      camera_failures_left_ = static_cast<int>(EntryInt(e, "failAgain", 0));
      FailCamera(text);
      return;
    }
    Fire("onError", {{"code", code}, {"text", text}},
         [&](rtc::IRtcEngineEventHandler* h) { h->onError(code, text.c_str()); });
  } else if (event == "networkQuality") {
    int tx = static_cast<int>(EntryInt(e, "tx", 0)), rx = static_cast<int>(EntryInt(e, "rx", 0));
    Fire("onNetworkQuality", {{"uid", uid}, {"tx", tx}, {"rx", rx}},
         [&](rtc::IRtcEngineEventHandler* h) { h->onNetworkQuality(uid, tx, rx); });
  } else if (event == "audioQuality") {
    int quality = static_cast<int>(EntryInt(e, "quality", 0));
    Fire("onAudioQuality", {{"uid", uid}, {"quality", quality}, {"delay", u16("delay")}, {"lost", u16("lost")}},
         [&](rtc::IRtcEngineEventHandler* h) { h->onAudioQuality(uid, quality, u16("delay"), u16("lost")); });
  } else if (event == "remoteAudioDelay") {
    Fire("onRemoteAudioDelay", {{"uid", uid}, {"delay", u16("delay")}, {"lost", u16("lost")}},
         [&](rtc::IRtcEngineEventHandler* h) { h->onRemoteAudioDelay(uid, u16("delay"), u16("lost"), 0); });
  } else if (event == "remoteVideoDelay") {
    Fire("onRemoteVideoDelay", {{"uid", uid}, {"delay", u16("delay")}, {"lost", u16("lost")}},
         [&](rtc::IRtcEngineEventHandler* h) { h->onRemoteVideoDelay(uid, u16("delay"), u16("lost"), 0); });
  } else if (event == "videoFreeze") {
    int state = static_cast<int>(EntryInt(e, "state", rtc::kRemoteVideoFrozen));
    Fire("onRemoteVideoState", {{"uid", uid}, {"state", state}},
         [&](rtc::IRtcEngineEventHandler* h) { h->onRemoteVideoState(uid, state); });
  } else if (event == "userVideoSwitch") {
    bool on = EntryBool(e, "on", false);
    Fire("onUserVideoSwitch", {{"uid", uid}, {"on", on}},
         [&](rtc::IRtcEngineEventHandler* h) { h->onUserVideoSwitch(uid, on); });
  } else if (event == "activeSpeaker") {
    Fire("onActiveSpeaker", {{"uid", uid}}, [&](rtc::IRtcEngineEventHandler* h) { h->onActiveSpeaker(uid); });
  } else if (event == "rejoin") {
    // The channel and uid are read under the lock because joinChannel writes them on the caller's
    // thread; after a leave they still hold the last join's values.
    std::string name;
    rtc::uid_t own;
    {
      std::lock_guard<std::mutex> lock(room_lock_);
      name = channel_;
      own = uid_;
    }
    int elapsed = static_cast<int>(EntryInt(e, "elapsedMs", 0));
    Fire("onOwnRejoinSuccess", {{"channel", name}, {"uid", own}, {"elapsed", elapsed}},
         [&](rtc::IRtcEngineEventHandler* h) { h->onOwnRejoinSuccess(name.c_str(), own, elapsed); });
  } else if (event == "connectionInterrupted") {
    Fire("onConnectionInterrupted", json::object(),
         [](rtc::IRtcEngineEventHandler* h) { h->onConnectionInterrupted(); });
  } else if (event == "connectionLost") {
    Fire("onConnectionLost", json::object(), [](rtc::IRtcEngineEventHandler* h) { h->onConnectionLost(); });
  } else if (event == "cameraReady") {
    Fire("onCameraReady", json::object(), [](rtc::IRtcEngineEventHandler* h) { h->onCameraReady(); });
  } else if (event == "videoStopped") {
    Fire("onVideoStopped", json::object(), [](rtc::IRtcEngineEventHandler* h) { h->onVideoStopped(); });
  } else {
    // An unrecognized word is only journaled; the handler hears nothing.
    journal_.Note("unknownEvent", e);
  }
}

void AgoraStandInEngine::FailCamera(const std::string& text) {
  // A camera that fails stops capturing; the own video goes off first.
  camera_failed_ = true;
  // uid 0 stands for the own user here.
  Fire("onUserVideoSwitch", {{"uid", 0}, {"on", false}},
       [&](rtc::IRtcEngineEventHandler* h) { h->onUserVideoSwitch(0, false); });
  const int code = rtc::kErrCameraStartFailed;
  Fire("onError", {{"code", code}, {"text", text}},
       [&](rtc::IRtcEngineEventHandler* h) { h->onError(code, text.c_str()); });
}

void AgoraStandInEngine::OnDeviceEvent(const json& e) {
  const std::string event = EntryText(e, "event", "");
  DeviceKind kind;
  std::string id = EntryText(e, "id", "");
  // An entry without "state" gets active for deviceAdded and unplugged for deviceRemoved;
  // deviceState defaults to active.
  int state = rtc::kDeviceStateActive;
  if (event == "deviceState") {
    // deviceState only reports; unlike added and removed, it leaves the device set unchanged.
    if (!DeviceSet::KindFromWord(EntryText(e, "kind", ""), &kind)) return journal_.Note("unknownEvent", e);
  } else {
    // Apply updates the device set and fills in the kind and id; an entry it rejects is journaled
    // and gets no callback.
    if (!devices_.Apply(e, &kind, &id)) return journal_.Note("unknownEvent", e);
    state = event == "deviceAdded" ? rtc::kDeviceStateActive : rtc::kDeviceStateUnplugged;
  }
  state = static_cast<int>(EntryInt(e, "state", state));
  if (kind == DeviceKind::kCamera) {
    Fire("onVideoDeviceState", {{"id", id}, {"type", rtc::kVideoCaptureDevice}, {"state", state}},
         [&](rtc::IRtcEngineEventHandler* h) { h->onVideoDeviceState(id.c_str(), rtc::kVideoCaptureDevice, state); });
    return;
  }
  // Microphones are recording devices; every other audio kind is reported as playback.
  int type = kind == DeviceKind::kMicrophone ? rtc::kAudioRecordingDevice : rtc::kAudioPlaybackDevice;
  Fire("onAudioDeviceState", {{"id", id}, {"type", type}, {"state", state}},
       [&](rtc::IRtcEngineEventHandler* h) { h->onAudioDeviceState(id.c_str(), type, state); });
}

int AgoraStandInEngine::SetParameters(const char* text) {
  // With exceptions off, bad JSON yields a discarded value instead of throwing; only an object is
  // accepted.
  json value = json::parse(text ? text : "", nullptr, false);
  int result = value.is_object() ? 0 : kErrInvalidArgument;
  result = Answer("setParameters", {{"json", Text(text)}}, result);
  if (result != 0) return result;
  auto capture = value.find("rtc.video.capture");
  // Only a boolean "rtc.video.capture" changes capture; other keys and value types are merely
  // logged.
  if (capture != value.end() && capture->is_boolean()) capture_on_ = capture->get<bool>();
  Log(std::string("parameters ") + text);
  return result;
}

int AgoraStandInEngine::SetParameter(const char* key, const char* text) {
  json value = json::parse(text ? text : "", nullptr, false);
  // The value may be any valid JSON, such as true, 3 or an object; a null key or unparsable text
  // gives -2.
  int result = key && !value.is_discarded() ? 0 : kErrInvalidArgument;
  result = Answer("setParameter", {{"key", Text(key)}, {"value", Text(text)}}, result);
  if (result != 0) return result;
  std::string name = key;
  if ((name == "rtc.video.mute_peer" || name == "rtc.audio.mute_peer") && value.is_object()) {
    int64_t uid = EntryInt(value, "uid", -1);
    // The uid must fit 32 bits, 0 to 0xffffffff, and "mute" must be boolean. Example: key
    // rtc.video.mute_peer with {"uid": 42, "mute": true} calls RefuseVideo(42, true).
    if (uid < 0 || uid > 0xffffffffLL || !value.contains("mute") || !value["mute"].is_boolean())
      return kErrInvalidArgument;
    if (name == "rtc.video.mute_peer")
      users_.RefuseVideo(static_cast<uint32_t>(uid), value["mute"].get<bool>());
    else
      users_.RefuseAudio(static_cast<uint32_t>(uid), value["mute"].get<bool>());
  }
  Log("parameter " + name + " " + text);
  return result;
}

int AgoraStandInEngine::SetString(const char* key, const char* value) {
  int result = key && value ? 0 : kErrInvalidArgument;
  // A log path that SetPath refuses gives -2 before the scenario's reaction is applied.
  if (result == 0 && std::string(key) == "rtc.log_file" && !log_.SetPath(value)) result = kErrInvalidArgument;
  result = Answer("setString", {{"key", Text(key)}, {"value", Text(value)}}, result);
  if (result == 0) Log(std::string("string ") + key + " " + value);
  return result;
}

int AgoraStandInEngine::ConvertPath(const char* path, rtc::IText** out) {
  int result = path && out ? 0 : kErrInvalidArgument;
  result = Answer("convertPath", {{"path", Text(path)}}, result);
  // When out is non-null it is always written: a new text on success, null on any failure,
  // including one the scenario chose.
  if (out) *out = result == 0 ? new AgoraStandInText(path) : nullptr;
  return result;
}

int AgoraStandInEngine::SetProfile(const char* text, bool merge) {
  json value = json::parse(text ? text : "", nullptr, false);
  // The profile is only checked to be a JSON object; nothing in it is applied.
  return Answer("setProfile", {{"json", Text(text)}, {"merge", merge}}, value.is_object() ? 0 : kErrInvalidArgument);
}

rtc::IDeviceCollection* AgoraStandInEngine::Enumerate(DeviceKind kind, const char* call) {
  // The list is copied now, so later device events do not change a collection already handed out.
  std::vector<Device> devices = devices_.List(kind);
  Reaction r = scenario_.ReactionFor(call);
  // Unlike Answer, no delay is applied; the journal shows the device count, or null when the
  // scenario fails the call.
  journal_.Call(call, json::object(), r.result == 0 ? json(devices.size()) : json(nullptr));
  return r.result == 0 ? new AgoraStandInDeviceCollection(std::move(devices)) : nullptr;
}

int AgoraStandInEngine::SetDevice(DeviceKind kind, const char* id, const char* call) {
  // The id must be non-null and accepted by devices_.Select; otherwise -2.
  int result = id && devices_.Select(kind, id) ? 0 : kErrInvalidArgument;
  return Answer(call, {{"id", Text(id)}}, result);
}

int AgoraStandInEngine::GetDevice(DeviceKind kind, char* id, const char* call) {
  if (!id) return Answer(call, json::object(), kErrInvalidArgument);
  // The buffer is written before the scenario's reaction, so even a failing answer leaves the id
  // in it; with no device selected it is empty.
  std::string current = devices_.Current(kind);
  size_t n = std::min(current.size(), static_cast<size_t>(rtc::kMaxDeviceIdLength - 1));
  memcpy(id, current.data(), n);
  id[n] = '\0';
  return Answer(call, {{"id", current}}, 0);
}

int AgoraStandInEngine::SetRecordingVolume(int volume) {
  // Example: 255 succeeds; 256 or -1 gives -2.
  return Answer("setRecordingDeviceVolume", {{"volume", volume}},
                volume >= 0 && volume <= 255 ? 0 : kErrInvalidArgument);
}

int AgoraStandInEngine::RegisterAudioObserver(media::IAudioFrameObserver* observer) {
  // A null observer is accepted and clears the registration.
  int result = Answer("registerAudioFrameObserver", {{"observer", observer != nullptr}}, 0);
  // The observer is stored only on success, so a scenario failure keeps the previous one; the
  // atomic lets the media thread read it.
  if (result == 0) audio_observer_ = observer;
  return result;
}

int AgoraStandInEngine::RegisterVideoObserver(media::IVideoFrameObserver* observer) {
  int result = Answer("registerVideoFrameObserver", {{"observer", observer != nullptr}}, 0);
  if (result == 0) video_observer_ = observer;
  return result;
}

}  // namespace zarn::standin
