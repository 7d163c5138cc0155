// The two exports of the stand-in agora_rtc_sdk.dll, by ordinal (see
// VideoEngine/Agora/agora_rtc_sdk.def): the engine object and the texts of codes.
#include "VideoEngine/Agora/AgoraRtcSdk.h"
#include "standins/agora/AgoraStandInEngine.h"

extern "C" agora::rtc::IRtcEngine* AgoraCreateRtcEngine() {
  try {
    return new zarn::standin::AgoraStandInEngine();
  } catch (...) {
    return nullptr;  // nothing crosses the DLL boundary
  }
}

extern "C" const char* AgoraCodeText(int code) {
  switch (code) {
    case 0: return "no error";
    case -2: return "invalid argument";
    case -7: return "not initialized";
    case -17: return "already in a channel";
    case 103: return "no channel resources available";
    case 104: return "channel lookup timed out";
    case 105: return "channel lookup refused";
    case 107: return "channel open refused";
    case 1003: return "camera failed to start";
    default: return "unknown code";
  }
}
