#pragma once
// The events the probe zegoliveroom.dll (zego_probe.cpp) makes on ProbeFire,
// and what it plays otherwise: the own user's login answers with 2002's
// stream; devices are one microphone, one speaker, one camera.
namespace zego_probe {

constexpr const char* kRoom = "77";
constexpr const char* kStream2002 = "s-2002";  // in the login answer
constexpr const char* kStream3003 = "s-3003";  // added by kStreamAdded

enum Event : int {
  kLogoutRoom = 1,          // (0, room)
  kKickOut,                 // (31, room)
  kDisconnect,              // (32, room)
  kReconnect,               // (33, room)
  kTempBroken,              // (34, room)
  kStreamAdded,             // 3003's stream
  kStreamExtraInfo,         // (null, 4, room)
  kCustomCommand,           // (35, 36, room)
  kRecvCustomCommand,       // ("u7", "n7", "hi", room)
  kUserAdded,               // 3003, one by one
  kAVEngineStop,            //
  kAudioDeviceState,        // (input, mic, added)
  kVideoDeviceState,        // (camera, deleted)
  kAudioVolume,             // (output, "spk-1", simple, 37, muted)
  kDeviceError,             // ("Probe Cam", 38)
  kVideoFrame,              // 4 x 2 BGRA of 2002's stream
  kAudioRecord8Bit,         // 8-bit samples, which the engine refuses
  kPublishState,            // (39, "s-own", counts 1, 2, 3)
  kJoinLiveRequest,         // (40, "u8", "n8", room)
  kInviteJoinLiveResponse,  // (41, "u9", "n9", 42)
  kEndJoinLive,             // (43, 44, room)
  kPublishQuality,          // ("s-own", fps 15, kbps 300, akbps 48, rtt 45, lost 46, quality 3)
  kCaptureSizeOfChannel,    // (1, 640, 480)
  kMainCaptureSize,         // (320, 240)
  kPlayState,               // (47, 2002's stream)
  kPlayQuality,             // (2002's stream, fps 12, kbps 200, akbps 32, break 0.5, rtt 48, lost 49, quality 4)
  kJoinLiveResponse,        // (50, "u10", "n10", 51)
  kRecvEndJoinLiveCommand,  // ("u11", "n11", room)
  kInviteJoinLiveRequest,   // (52, "u12", "n12", room)
};

// void* ProbeDestroyRoomCallback(unsigned flags): destroys the registered room
// callback through its destructor slot, with the flag word given.
using DestroyRoomCallbackFn = void* (*)(unsigned flags);
constexpr const char* kDestroyRoomCallback = "ProbeDestroyRoomCallback";

}  // namespace zego_probe
