// CAnyChatVideoEngine: the own camera and microphone by the push switches, the
// remote users' streams by the pull switches, and the audio and local video
// options. Everything here runs on the task thread.
#include "FaceAi/FaceAiArgs.h"
#include "Util/JsonLog.h"
#include "Util/LogLine.h"
#include "Util/WindowsVersion.h"
#include "VideoEngine/AnyChat/AnyChatVideoEngine.h"
#include "VideoEngine/CaptureReleasedEvent.h"
#include "VideoEngine/RoomContext.h"

namespace zarn {

namespace {

constexpr int kFaceAiWidth = 640;
constexpr int kFaceAiHeight = 480;

void LogFailure(DWORD code, const char* what) {
  ZARN_LOG(LogLevel::Error) << FormatJsonLogText(kJsonLogError, static_cast<int>(code), what);
}

// The record of the own devices follows what the SDK was asked: a switch-on
// counts as open whatever its result (closing a closed device costs the stop
// nothing), a switch-off only once the SDK took it.
void NoteOwnSwitch(bool* open, bool on, DWORD result) {
  if (on || result == 0) *open = on;
}

}  // namespace

void CAnyChatVideoEngine::WaitForCaptureRelease() {
  WaitForSingleObject(CaptureReleasedEvent(), kCaptureReleaseWaitMs);
  Sleep(kCameraSettleMs);
}

void CAnyChatVideoEngine::SetPushStream(const PushStreamOption& option) {
  CRoomContext& room = CRoomContext::GetInstance();
  if (joined_) {
    const PushStreamOption stored = room.GetPushStream();
    if (option.video != stored.video) {
      if (option.video) WaitForCaptureRelease();
      DWORD r = BRAC_UserCameraControl(kBracOwnUser, option.video);
      if (r != 0)
        LogFailure(r, "BRAC_UserCameraControl");
      else if (option.video)
        ApplyFaceAiVideoSize();
      NoteOwnSwitch(&sent_push_.video, option.video, r);
    }
    if (option.audio != stored.audio) {
      DWORD r = BRAC_UserSpeakControl(kBracOwnUser, option.audio);
      if (r != 0) LogFailure(r, "BRAC_UserSpeakControl");
      NoteOwnSwitch(&sent_push_.audio, option.audio, r);
    }
  }
  room.SetPushStream(option);
}

void CAnyChatVideoEngine::SetLocalVideo(bool on) {
  if (!joined_ || room_id_.empty()) return;
  WaitForCaptureRelease();
  for (int attempt = 0; attempt < kSwitchAttempts; ++attempt) {
    DWORD r = BRAC_UserCameraControl(kBracOwnUser, on);
    if (r == 0) {
      if (on) ApplyFaceAiVideoSize();
      return;
    }
    LogFailure(r, "BRAC_UserCameraControl state:");
    Sleep(kSwitchRetrySleepMs);
  }
}

void CAnyChatVideoEngine::SetLocalAudio(bool on) {
  for (int attempt = 0; attempt < kSwitchAttempts; ++attempt) {
    DWORD r = BRAC_UserSpeakControl(kBracOwnUser, on);
    if (r == 0) return;
    LogFailure(r, "BRAC_UserSpeakControl");
    Sleep(kSwitchRetrySleepMs);
  }
}

void CAnyChatVideoEngine::SetPullStream(const TArrary<PullStreamOption>& options, int count) {
  if (count <= 0) return;
  if (joined_ && !room_id_.empty()) {
    const std::vector<PullStreamOption> stored = CRoomContext::GetInstance().GetRemoteUsers();
    for (int i = 0; i < count; ++i) {
      const PullStreamOption* option = options.At(i);
      if (option && !option->userId.empty()) ApplyPullOption(*option, stored);
    }
  }
  CRoomContext::GetInstance().SetPullStreams(options, count);
}

void CAnyChatVideoEngine::ApplyPullOption(const PullStreamOption& option, const std::vector<PullStreamOption>& stored) {
  DWORD id = 0;
  bool found = false;
  {
    std::lock_guard<std::mutex> lock(user_names_lock_);
    for (const auto& [anychat_id, user] : user_names_) {
      if (user == option.userId) {
        id = anychat_id;
        found = true;
        break;
      }
    }
  }
  if (!found) return;
  for (const PullStreamOption& old : stored) {
    if (old.userId != option.userId) continue;
    if (option.video != old.video) {
      DWORD r = BRAC_UserCameraControl(id, option.video);
      if (r != 0) LogFailure(r, "BRAC_UserCameraControl");
    }
    if (option.audio != old.audio) {
      DWORD r = BRAC_UserSpeakControl(id, option.audio);
      if (r != 0) LogFailure(r, "BRAC_UserSpeakControl");
    }
    return;
  }
  DWORD r = BRAC_UserCameraControl(id, option.video);
  if (r != 0) LogFailure(r, "BRAC_UserCameraControl");
  r = BRAC_UserSpeakControl(id, option.audio);
  if (r != 0) LogFailure(r, "BRAC_UserSpeakControl");
}

void CAnyChatVideoEngine::SetIntOption(int option, int32_t value, const char* name) {
  DWORD r = BRAC_SetSDKOption(option, reinterpret_cast<const char*>(&value), sizeof(value));
  if (r != 0) ZARN_LOG(LogLevel::Warn) << FormatJsonLogText(kJsonLogWarn, static_cast<int>(r), name);
}

void CAnyChatVideoEngine::ApplyAudioConfig() {
  struct Switch {
    const char* key;
    int option;
    const char* name;
  };
  static const Switch kSwitches[] = {
      {"agc", BRAC_SO_AUDIO_AGCCTRL, "BRAC_SO_AUDIO_AGCCTRL"},
      {"ns", BRAC_SO_AUDIO_NSCTRL, "BRAC_SO_AUDIO_NSCTRL"},
      {"aec", BRAC_SO_AUDIO_ECHOCTRL, "BRAC_SO_AUDIO_ECHOCTRL"},
      {"vad", BRAC_SO_AUDIO_VADCTRL, "BRAC_SO_AUDIO_VADCTRL"},
  };
  // A value that is no number is logged and left out: the SDK keeps its own.
  auto skipped = [](const char* key, const nlohmann::json& value) {
    ZARN_LOG(LogLevel::Warn) << "rtcinfo    acrtc option " << key << " " << value.dump() << " is not a number: skipped";
  };
  std::lock_guard<std::mutex> lock(options_lock_);
  for (const Switch& s : kSwitches) {
    auto it = options_.find(s.key);
    if (it == options_.end()) continue;
    int64_t value = 0;
    if (!JsonToInt64(*it, &value)) {
      skipped(s.key, *it);
      continue;
    }
    SetIntOption(s.option, static_cast<int32_t>(value), s.name);
  }
  const bool has_vad = options_.contains("vad");
  const bool has_rate = options_.contains("rate");
  if (has_rate) {
    uint64_t rate = 0;
    if (JsonToUInt64(options_["rate"], &rate))
      SetIntOption(BRAC_SO_LOCALVIDEO_BITRATECTRL, static_cast<int32_t>(rate), "BRAC_SO_LOCALVIDEO_BITRATECTRL");
    else
      skipped("rate", options_["rate"]);
  }
  auto fps = options_.find("fps");
  if (fps != options_.end() && !IsWindowsXP()) {
    uint64_t value = 0;
    if (JsonToUInt64(*fps, &value))
      SetIntOption(BRAC_SO_LOCALVIDEO_FPSCTRL, static_cast<int32_t>(value), "BRAC_SO_LOCALVIDEO_FPSCTRL");
    else
      skipped("fps", *fps);
    ApplyLocalVideoParam(1);
  } else if (has_vad || has_rate) {
    ApplyLocalVideoParam(1);
  }
}

void CAnyChatVideoEngine::ApplyLocalVideoParam(int value) {
  SetIntOption(BRAC_SO_LOCALVIDEO_APPLYPARAM, value, "BRAC_SO_LOCALVIDEO_APPLYPARAM");
}

void CAnyChatVideoEngine::SetLocalVideoSize(int width, int height) {
  SetIntOption(BRAC_SO_LOCALVIDEO_WIDTHCTRL, width, "BRAC_SO_LOCALVIDEO_WIDTHCTRL");
  SetIntOption(BRAC_SO_LOCALVIDEO_HEIGHTCTRL, height, "BRAC_SO_LOCALVIDEO_HEIGHTCTRL");
  ApplyLocalVideoParam(1);
}

void CAnyChatVideoEngine::ApplyFaceAiVideoSize() {
  const FaceAiArgs& face = FaceAiArgs::Get();
  if (face.face && face.role == 0 && !IsWindowsXP() && face.width == kFaceAiWidth && face.height == kFaceAiHeight)
    SetLocalVideoSize(kFaceAiWidth, kFaceAiHeight);
}

}  // namespace zarn
