// agora_rtc_sdk.dll as the vendor builds it: clang in MSVC mode from our
// description of the SDK (VideoEngine/Agora/AgoraRtcSdk.h). Its engine object
// and interfaces are laid out by the Windows compiler and called by the
// engine; it calls the engine's event handler and observers through that
// compiler's tables. It answers every call with success, journals it, and
// makes the callbacks of AgoraProbe.h when the test fires them.
#include "VideoEngine/Agora/AgoraRtcSdk.h"
#include "probes/AgoraProbe.h"
#include "probes/ProbeControl.h"
#include "probes/ProbeJournal.h"

#define EXPORT __declspec(dllexport)

namespace {

namespace rtc = agora::rtc;
namespace media = agora::media;
using namespace agora_probe;

// Zero-initialised static storage, so the journal starts empty and unlocked with no constructor to
// run.
probe::Journal journal;
// These three pointers are written on the engine's thread (initialize, release, the observer
// registrations) and read by Fire on the test's thread; every access goes through Load and Store
// below.
rtc::IRtcEngineEventHandler* handler;
media::IVideoFrameObserver* video_observer;
media::IAudioFrameObserver* audio_observer;

// The acquire here pairs with the release in Store, so a thread that sees a registered pointer
// also sees the writes the registering thread made before storing it.
template <typename T>
T* Load(T*& slot) {
  return __atomic_load_n(&slot, __ATOMIC_ACQUIRE);
}
template <typename T>
void Store(T*& slot, T* value) {
  __atomic_store_n(&slot, value, __ATOMIC_RELEASE);
}

class Text final : public rtc::IText {
 public:
  const char* text() override { return text_; }
  // The object is a static, so release only journals and leaves the text readable.
  void release() override { journal.Record("IText::release", nullptr); }
  void Set(const char* text) { probe::CopyText(text_, text); }

 private:
  char text_[512] = {};
};
// One shared result: each convertPath overwrites it and hands out the same pointer.
Text converted_path;

class Parameters final : public rtc::IRtcEngineParameter {
 public:
  void release() override { journal.Record("IRtcEngineParameter::release", nullptr); }
  int setParameters(const char* json) override { return Ok("setParameters", json); }
  int setParameter(const char* key, const char* json_value) override {
    // The journal keeps one text per name, so the key goes under its own name and the value under
    // setParameter.
    journal.Record("setParameter:key", key);
    return Ok("setParameter", json_value);
  }
  int setString(const char* key, const char* value) override {
    journal.Record("setString:key", key);
    return Ok("setString", value);
  }
  // The path, cut to 511 characters by CopyText, comes back through the static Text, and the call
  // succeeds whatever the path.
  int convertPath(const char* path, rtc::IText** result) override {
    converted_path.Set(path);
    *result = &converted_path;
    return Ok("convertPath", path);
  }
  int setProfile(const char* json, bool merge) override {
    // A false merge journals under a separate name, so the test can tell a replace from a merge by
    // which name was counted.
    return Ok(merge ? "setProfile" : "setProfile:replace", json);
  }

 private:
  static int Ok(const char* function, const char* text) {
    journal.Record(function, text);
    return 0;
  }
};
Parameters parameters;

class MediaEngine final : public media::IMediaEngine {
 public:
  void release() override { journal.Record("IMediaEngine::release", nullptr); }
  // A null observer unregisters: the slot is cleared and the call is journaled under the
  // unregister name, so Fire then returns 0 for the audio events.
  int registerAudioFrameObserver(media::IAudioFrameObserver* observer) override {
    Store(audio_observer, observer);
    journal.Record(observer ? "registerAudioFrameObserver" : "unregisterAudioFrameObserver", nullptr);
    return 0;
  }
  int registerVideoFrameObserver(media::IVideoFrameObserver* observer) override {
    Store(video_observer, observer);
    journal.Record(observer ? "registerVideoFrameObserver" : "unregisterVideoFrameObserver", nullptr);
    return 0;
  }
};
MediaEngine media_engine;

class Engine final : public rtc::IRtcEngine {
 public:
  int initialize(const rtc::RtcEngineContext& context) override {
    // The handler is published before the call is journaled, and the journal's lock orders the
    // two, so once the test sees initialize in the journal, Fire on its thread finds the handler.
    Store(handler, context.eventHandler);
    journal.Record("initialize", context.appId);
    return 0;
  }
  int queryInterface(int id, void** out) override {
    journal.Record("queryInterface", nullptr);
    *out = nullptr;
    // The static_cast gives the address of the interface subobject the caller expects in the
    // void*; with an id matching neither, out stays null and the call returns -2.
    if (id == rtc::kParameterInterfaceId) *out = static_cast<rtc::IRtcEngineParameter*>(&parameters);
    if (id == rtc::kMediaEngineId) *out = static_cast<media::IMediaEngine*>(&media_engine);
    return *out ? 0 : -2;
  }
  int enableVideo() override { return Ok("enableVideo"); }
  int enableAudio() override { return Ok("enableAudio"); }
  int setVideoProfile(int, bool) override { return Ok("setVideoProfile"); }
  int setVideoMode(int, int) override { return Ok("setVideoMode"); }
  // The join's answers come at once: the engine posts them to its task thread.
  int joinChannel(const char* token, const char* channel, const char*, rtc::uid_t uid) override {
    // The token is journaled under its own name because the channel takes the joinChannel entry's
    // one text slot.
    journal.Record("joinChannel:token", token);
    Ok("joinChannel", channel);
    // Both answers run on the caller's thread before joinChannel returns; with no handler yet, the
    // join is only journaled.
    if (rtc::IRtcEngineEventHandler* h = Load(handler)) {
      h->onOwnJoinSuccess(channel, uid, 5);
      h->onRemoteUserJoined(2002, 6);
    }
    return 0;
  }
  int leaveChannel() override {
    Ok("leaveChannel");
    // Everything else is zero-filled, then three fields get values the test can check: 60, 2 and
    // 0.25.
    rtc::RtcStats stats = {};
    stats.duration = 60;
    stats.userCount = 2;
    stats.cpuAppUsage = 0.25;
    if (rtc::IRtcEngineEventHandler* h = Load(handler)) h->onOwnLeave(stats);
    return 0;
  }
  void release(bool) override {
    Ok("release");
    // Clearing the handler makes Fire return 0 for every event below kCaptureFrame until
    // initialize stores a new one.
    Store(handler, static_cast<rtc::IRtcEngineEventHandler*>(nullptr));
  }

 private:
  static int Ok(const char* function, const char* text = nullptr) {
    journal.Record(function, text);
    return 0;
  }
};
Engine engine;

// An I420 picture of 8 x 4 with rows wider than the picture.
unsigned char y_plane[12 * 4];
unsigned char u_plane[6 * 2];
unsigned char v_plane[6 * 2];
// Rows are 12 luma and 6 chroma bytes for a picture 8 wide (chroma 4 wide), so a reader must step
// by stride; 12 x 4 = 48 and 6 x 2 = 12 bytes fill the planes exactly.
media::VideoFrame Picture() {
  media::VideoFrame frame;
  frame.width = 8;
  frame.height = 4;
  frame.yStride = 12;
  frame.uStride = 6;
  frame.vStride = 6;
  frame.yBuffer = y_plane;
  frame.uBuffer = u_plane;
  frame.vBuffer = v_plane;
  frame.rotation = 0;
  return frame;
}

// 160 samples of 2 channels: 320 shorts, as Sound describes.
short samples[160 * 2];
media::AudioFrame Sound() {
  media::AudioFrame frame;
  frame.type = media::kPcm16;
  frame.samples = 160;
  frame.channels = 2;
  frame.samplesPerSec = 16000;
  frame.buffer = samples;
  return frame;
}

// Maps the observer's bool to 1 for true and 2 for false, leaving 0 for nothing delivered, so the
// test can tell all three outcomes apart through ProbeFire.
int Answer(bool observed) { return observed ? 1 : 2; }

int Fire(int event) {
  rtc::IRtcEngineEventHandler* h = Load(handler);
  media::IVideoFrameObserver* video = Load(video_observer);
  media::IAudioFrameObserver* audio = Load(audio_observer);
  // The guards go by event ranges: kCaptureFrame through kRenderFrame need the video observer,
  // kRecordAudio and later the audio observer, anything below kCaptureFrame the handler; a missing
  // target returns 0 before any call.
  if (event >= kCaptureFrame && event <= kRenderFrame && !video) return 0;
  if (event >= kRecordAudio && !audio) return 0;
  if (event < kCaptureFrame && !h) return 0;
  media::VideoFrame picture = Picture();
  media::AudioFrame sound = Sound();
  switch (event) {
    case kWarning: h->onWarning(104, "w1"); return 1;
    case kError: h->onError(5, "e1"); return 1;
    case kRejoin: h->onOwnRejoinSuccess("77", 1001, 7); return 1;
    case kRemoteOffline: h->onRemoteUserOffline(2002, rtc::kOfflineDropped); return 1;
    case kInterrupted: h->onConnectionInterrupted(); return 1;
    case kLost: h->onConnectionLost(); return 1;
    case kAudioQuality: h->onAudioQuality(2002, 3, 8, 9); return 1;
    case kNetworkQuality: h->onNetworkQuality(2002, 4, 5); return 1;
    case kActiveSpeaker: h->onActiveSpeaker(2002); return 1;
    case kVideoStopped: h->onVideoStopped(); return 1;
    case kUserMutedAudio: h->onUserMutedAudio(2002, true); return 1;
    case kUserMutedVideo: h->onUserMutedVideo(2002, false); return 1;
    case kUserEnabledVideo: h->onUserEnabledVideo(2002, true); return 1;
    case kAudioDeviceState:
      h->onAudioDeviceState("dev-a", rtc::kAudioRecordingDevice, rtc::kDeviceStateNotPresent);
      return 1;
    case kCameraReady: h->onCameraReady(); return 1;
    case kVideoDeviceState:
      h->onVideoDeviceState("cam-x", rtc::kVideoCaptureDevice, rtc::kDeviceStateNotPresent);
      return 1;
    case kRemoteVideoState: h->onRemoteVideoState(2002, rtc::kRemoteVideoFrozen); return 1;
    case kUserVideoSwitch: h->onUserVideoSwitch(0, false); return 1;
    case kRemoteAudioDelay: h->onRemoteAudioDelay(2002, 10, 11, 12); return 1;
    case kRemoteVideoDelay: h->onRemoteVideoDelay(2002, 13, 14, 15); return 1;
    case kCaptureFrame: return Answer(video->onCaptureVideoFrame(picture));
    case kRenderFrame: return Answer(video->onRenderVideoFrame(2002, picture));
    case kRecordAudio: return Answer(audio->onRecordAudioFrame(sound));
    case kPlaybackAudio: return Answer(audio->onPlaybackAudioFrame(sound));
    case kMixedAudio: return Answer(audio->onMixedAudioFrame(sound));
    case kUserAudio: return Answer(audio->onUserAudioFrame(2002, sound));
  }
  // Unknown event numbers return 0, the same as nothing delivered.
  return 0;
}

}  // namespace

extern "C" {
// Exported by ordinal only (agora_rtc_sdk.def).
rtc::IRtcEngine* AgoraCreateRtcEngine() {
  // Every call returns the one static engine.
  journal.Record("AgoraCreateRtcEngine", nullptr);
  return &engine;
}
// Returns the same kCodeText whatever the code.
const char* AgoraCodeText(int) { return kCodeText; }

EXPORT int ProbeFire(int event) { return Fire(event); }
EXPORT int ProbeCalls(const char* function) { return journal.Calls(function); }
// Returns -1 for a name never journaled, otherwise the full length of its last text even when out
// held less.
EXPORT int ProbeLastText(const char* function, char* out, int size) { return journal.LastText(function, out, size); }
}
