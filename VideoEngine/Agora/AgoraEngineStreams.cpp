// CAgoraEngine: the push/pull switches as SDK parameter texts, and the audio
// processing options as the SDK's audio profile. All on the task thread.
#include <algorithm>
#include <cmath>

#include "Util/LogLine.h"
#include "VideoEngine/Agora/AgoraEngine.h"
#include "VideoEngine/RoomContext.h"

namespace zarn {

namespace rtc = agora::rtc;

namespace {

// Spells a flag as a JSON literal, so the texts built below carry real booleans rather than 1 or
// 0.
const char* Bool(bool value) { return value ? "true" : "false"; }

}  // namespace

// Builds the value of a mute_peer setting; for example, uid 42 with mute true gives
// {"uid":42,"mute":true}.
std::string CAgoraEngine::MutePeerText(rtc::uid_t uid, bool mute) {
  return "{\"uid\":" + std::to_string(uid) + ",\"mute\":" + Bool(mute) + "}";
}

// Asks for stream 0 of the user under both the rtc. and the che. key in one object, so a single
// setParameters call sets both.
std::string CAgoraEngine::RemoteStreamText(rtc::uid_t uid) {
  const std::string id = std::to_string(uid);
  return "{\"rtc.video.set_remote_video_stream\":{\"uid\":" + id +
         ",\"stream\":0}, \"che.video.setstream\":{\"uid\":" + id + ",\"stream\":0}}";
}

// Sets all four capture, render and send keys to the same value and returns the SDK result; the
// callers in this file ignore it.
int CAgoraEngine::SetCaptureSwitches(rtc::IRtcEngineParameter* parameters, bool on) {
  const char* c = Bool(on);
  return SetParameters(parameters, std::string("{\"rtc.video.capture\":") + c + ",\"che.video.local.capture\":" + c +
                                       ",\"che.video.local.render\":" + c + ",\"che.video.local.send\":" + c + "}");
}

// mute_me takes the inverse of on while local.send follows it; a non-zero result only raises a
// warning, and the caller goes on.
void CAgoraEngine::SetOwnVideo(rtc::IRtcEngineParameter* parameters, bool on) {
  int result = SetParameters(
      parameters, std::string("{\"rtc.video.mute_me\":") + Bool(!on) + ",\"che.video.local.send\":" + Bool(on) + "}");
  if (result != 0) onWarning(result, "rodi muteLocalVideoStream");
}

void CAgoraEngine::SetOwnAudio(rtc::IRtcEngineParameter* parameters, bool on) {
  int result = SetParameters(
      parameters, std::string("{\"rtc.audio.mute_me\":") + Bool(!on) + ",\"che.audio.mute_me\":" + Bool(!on) + "}");
  if (result != 0) onWarning(result, "rodi muteLocalAudioStream");
}

void CAgoraEngine::SetRemoteVideo(rtc::IRtcEngineParameter* parameters, rtc::uid_t uid, bool on) {
  int result = SetParameter(parameters, "rtc.video.mute_peer", MutePeerText(uid, !on));
  if (result != 0) onWarning(result, "rodi muteRemoteVideoStream");
}

void CAgoraEngine::SetRemoteAudio(rtc::IRtcEngineParameter* parameters, rtc::uid_t uid, bool on) {
  int result = SetParameter(parameters, "rtc.audio.mute_peer", MutePeerText(uid, !on));
  if (result != 0) onWarning(result, "rodi muteRemoteAudioStream");
}

// The SDK is touched only when joined and only for switches that differ from the option the room
// holds; the new option is stored in every case.
void CAgoraEngine::SetPushStream(const PushStreamOption& option) {
  if (!engine_) return;
  CRoomContext& room = CRoomContext::GetInstance();
  if (joined_) {
    rtc::IRtcEngineParameter* parameters = QueryParameters();
    PushStreamOption old = room.GetPushStream();
    if (old.video != option.video) {
      if (option.video) {
        // Turning video on starts the camera retry count from zero and waits for the capture
        // device to be released before the switches change.
        camera_retries_ = 0;
        WaitForCaptureRelease();
      }
      // Writes the old capture state and then the new one, so the SDK receives the change as two
      // explicit settings.
      SetCaptureSwitches(parameters, old.video);
      SetCaptureSwitches(parameters, option.video);
      SetOwnVideo(parameters, option.video);
    }
    if (old.audio != option.audio) SetOwnAudio(parameters, option.audio);
    // QueryParameters can return null, so release only what was obtained.
    if (parameters) parameters->release();
  }
  room.SetPushStream(option);
}

// A non-positive count returns before anything is stored; otherwise every entry reaches room
// storage, including the entries skipped here.
void CAgoraEngine::SetPullStream(const TArrary<PullStreamOption>& options, int count) {
  if (count <= 0 || !engine_) return;
  CRoomContext& room = CRoomContext::GetInstance();
  if (joined_) {
    // The listed users are read before SetPullStreams overwrites them, so changes are measured
    // against the previous state.
    std::vector<PullStreamOption> listed = room.GetRemoteUsers();
    rtc::IRtcEngineParameter* parameters = QueryParameters();
    for (int i = 0; i < count; ++i) {
      const PullStreamOption* option = options.At(i);
      if (option && !option->userId.empty()) ApplyPullOption(parameters, *option, listed);
    }
    if (parameters) parameters->release();
  }
  room.SetPullStreams(options, count);
}

void CAgoraEngine::ApplyPullOption(rtc::IRtcEngineParameter* parameters, const PullStreamOption& option,
                                   const std::vector<PullStreamOption>& listed) {
  rtc::uid_t uid;
  // A user id that SdkUserId cannot convert is skipped without any SDK call.
  if (!SdkUserId(option.userId, &uid)) return;
  // Someone who has not joined the channel only gets his switches stored.
  if (std::find(joined_users_.begin(), joined_users_.end(), uid) == joined_users_.end()) return;
  // A user with no listed entry counts as changed on both switches, so that user's first option is
  // always sent.
  auto entry =
      std::find_if(listed.begin(), listed.end(), [&](const PullStreamOption& o) { return o.userId == option.userId; });
  bool video_changed = entry == listed.end() || entry->video != option.video;
  bool audio_changed = entry == listed.end() || entry->audio != option.audio;
  if (video_changed) {
    // When video is turned on, the stream selection is sent before the unmute.
    if (option.video) SetParameters(parameters, RemoteStreamText(uid));
    SetRemoteVideo(parameters, uid, option.video);
  }
  if (audio_changed) SetRemoteAudio(parameters, uid, option.audio);
}

// Returns false for a text and leaves *on unchanged; numbers are on only when exactly 1, so 2 and
// -1 are off and 1.7 truncates to 1 and is on.
bool CAgoraEngine::ReadAudioSwitch(const nlohmann::json& value, bool* on) {
  if (value.is_boolean())
    *on = value.get<bool>();
  else if (value.is_number_unsigned())
    *on = value.get<uint64_t>() == 1;
  else if (value.is_number_integer())
    *on = value.get<int64_t>() == 1;
  else if (value.is_number_float())
    *on = std::trunc(value.get<double>()) == 1.0;
  else if (value.is_null() || value.is_object() || value.is_array())
    *on = false;
  else
    return false;  // a text (or bytes) is not a switch
  return true;
}

// Builds {"audioEngine":{"agcOn":…,"aecOn":…,"nsOn":…}} from whichever options can be read; for
// example {"aec":1,"ns":"yes"} yields only aecOn true, and ns is logged and skipped.
void CAgoraEngine::ApplyAudioConfig() {
  if (!engine_) return;
  rtc::IRtcEngineParameter* parameters = QueryParameters();
  nlohmann::json profile;
  bool present = false;
  {
    // The lock covers only the reading of options_; setProfile runs after it is released.
    std::lock_guard<std::mutex> lock(options_lock_);
    for (const char* name : {"agc", "aec", "ns"}) {
      auto it = options_.find(name);
      if (it == options_.end()) continue;
      bool on = false;
      if (!ReadAudioSwitch(*it, &on)) {
        ZARN_LOG(LogLevel::Warn) << "rtcinfo    audio option " << name << " is not a switch, skipped: " << it->dump();
        continue;
      }
      profile["audioEngine"][std::string(name) + "On"] = on;
      present = true;
    }
  }
  // When no option was read, no profile is sent.
  if (present && parameters) {
    int result = parameters->setProfile(profile.dump().c_str(), true);
    if (result != 0) onWarning(result, "setProfile");
  }
  if (parameters) parameters->release();
}

}  // namespace zarn
