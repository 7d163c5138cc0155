#pragma once
// The events the probe BRAnyChatCore.dll (anychat_probe.cpp) makes on
// ProbeFire, and what it plays otherwise: connecting, logging in (as AnyChat
// user 501) and entering a room answer at once with success; users 501, 502
// and 503 are named "1001_pc", "2002_pc" and "3003_pc"; 502 is in the room. It
// lists no devices.
namespace anychat_probe {

enum Event : int {
  kMicState = 1,   // 1228 (502, 1)
  kUserJoined,     // 1229 (503, 1)
  kOnlineUser,     // 1231 (2, 77)
  kUserAtRoom,     // 1234 (503, 1)
  kVideoStatus,    // 1235 (503, 2)
  kSdkWarning,     // 1265 (71)
  kUserLeft,       // 1229 (503, 0)
  kPicture,        // 502's picture, 8 x 4, 24 bits
  kSoundBadAlign,  // 502's sound: 640 bytes, 2 channels, 16 bits, block alignment 0
  kLinkClose,      // 1230
};

}  // namespace anychat_probe
