#pragma once
// The events the probe TernMedia.dll (tern_probe.cpp) makes on ProbeFire, and
// what it plays otherwise: joining answers with the join result 0, leaving with
// the leave code 0; one camera, microphone and speaker each.
namespace tern_probe {

enum Event : int {
  kUserJoined = 1,    // ("3003")
  kUserStartPublish,  // ("2002", "s-2002")
  kRemoteVideo,       // 8 x 4 I420 to the player of "s-2002", kind 1
  kRemoteAudio,       // 160 samples, 2 channels, to that player, kind 2
  kLocalVideo,        // 8 x 4 I420 to the capture's kind-4 callback
  kLocalAudio,        // to its kind-5 callback
  kCaptureEvent,      // (2009, 64, 65): the camera failed
  kPlayError,         // (61)
  kPlayStatus,        // (62, 63)
  kUserCameraState,   // ("2002", true)
  kDeviceState,       // ({"cam-9", "Cam Nine", camera}, removed)
  kUserStopPublish,   // ("2002", "s-2002")
  kUserLeft,          // ("3003")
  kSelfLeave,         // (3): disconnected
};

}  // namespace tern_probe
