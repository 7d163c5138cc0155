#pragma once
// The events the probe agora_rtc_sdk.dll (agora_probe.cpp) makes on ProbeFire,
// and what it plays otherwise: joining answers with the own join and 2002's;
// leaving answers with the own leave. It hands out the parameter and media
// interfaces, no device managers.
namespace agora_probe {

constexpr const char* kCodeText = "probe text";  // the text of every code

enum Event : int {
  kWarning = 1,       // (104, "w1")
  kError,             // (5, "e1")
  kRejoin,            // ("77", 1001, 7)
  kRemoteOffline,     // (2002, 1)
  kInterrupted,       //
  kLost,              //
  kAudioQuality,      // (2002, 3, 8, 9)
  kNetworkQuality,    // (2002, 4, 5)
  kActiveSpeaker,     // (2002)
  kVideoStopped,      //
  kUserMutedAudio,    // (2002, true)
  kUserMutedVideo,    // (2002, false)
  kUserEnabledVideo,  // (2002, true)
  kAudioDeviceState,  // ("dev-a", 1, 4)
  kCameraReady,       //
  kVideoDeviceState,  // ("cam-x", 3, 4)
  kRemoteVideoState,  // (2002, 2)
  kUserVideoSwitch,   // (0, false): the own camera is off
  kRemoteAudioDelay,  // (2002, 10, 11, 12)
  kRemoteVideoDelay,  // (2002, 13, 14, 15)
  kCaptureFrame,      // 8 x 4 I420
  kRenderFrame,       // 2002's, 8 x 4 I420
  kRecordAudio,       // the four audio observer callbacks: ProbeFire answers
  kPlaybackAudio,     // what the observer returned (1 for true, 2 for false)
  kMixedAudio,        //
  kUserAudio,         // (2002)
};

}  // namespace agora_probe
