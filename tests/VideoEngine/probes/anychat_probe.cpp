// BRAnyChatCore.dll as the vendor builds it: clang in MSVC mode from our
// description of the SDK (VideoEngine/AnyChat/AnyChatCoreSdk.h): its exports
// are the C functions under the Windows compiler's names for this target, and
// it calls the engine's three callbacks by that compiler's convention, with
// the bitmap header and the sound format by value. It answers every call with
// success, journals it, and makes the callbacks of AnyChatProbe.h when the
// test fires them.
#include "VideoEngine/AnyChat/AnyChatCoreSdk.h"
#include "probes/AnyChatProbe.h"
#include "probes/ProbeControl.h"
#include "probes/ProbeJournal.h"

// A vendor's header marks its functions for export; ours declares them plainly,
// so the definitions below add the mark.
#pragma clang diagnostic ignored "-Wdll-attribute-on-redeclaration"
#define EXPORT __declspec(dllexport)

namespace {

using namespace anychat_probe;

// Zero-initialised static storage: the journal starts empty and unlocked.
probe::Journal journal;

// Each callback travels with the user value it must be given back; both members of a pair are
// written together under the lock.
struct Registered {
  BRAC_NotifyMessage_CallBack notify;
  BRAC_VideoDataEx_CallBack picture;
  BRAC_AudioData_CallBack sound;
  void* notify_user;
  void* picture_user;
  void* sound_user;
};
Registered registered;
// The spin lock word for registered; zero means free, and static storage starts it at zero.
int lock;

// Copies the registrations under the lock and releases it before any callback runs, so a callback
// that re-registers does not spin on a lock its own thread holds.
Registered Callbacks() {
  while (__atomic_exchange_n(&lock, 1, __ATOMIC_ACQUIRE)) {
  }
  Registered copy = registered;
  __atomic_store_n(&lock, 0, __ATOMIC_RELEASE);
  return copy;
}
// Applies a change to registered inside the lock, so a reader never copies a callback paired with
// another registration's user value.
template <typename Change>
void Register(Change change) {
  while (__atomic_exchange_n(&lock, 1, __ATOMIC_ACQUIRE)) {
  }
  change(registered);
  __atomic_store_n(&lock, 0, __ATOMIC_RELEASE);
}

// Journals the call and returns 0, the success code the SDK functions here answer with.
DWORD Ok(const char* function, const char* text = nullptr) {
  journal.Record(function, text);
  return 0;
}

// Works on a copy, so the callback runs outside the lock; returns 1 when a notify callback was
// called and 0 when none is set.
int Notify(DWORD message, DWORD wparam, DWORD lparam) {
  Registered r = Callbacks();
  if (!r.notify) return 0;
  r.notify(message, wparam, lparam, r.notify_user);
  return 1;
}

// 501 is the own user the login answers with, 502 and 503 the others; any other id has no name.
const char* NameOf(DWORD user_id) {
  switch (user_id) {
    case 501: return "1001_pc";
    case 502: return "2002_pc";
    case 503: return "3003_pc";
  }
  return nullptr;
}

// 8 x 4 pixels at 3 bytes each makes 96 bytes, with 24-byte rows that already meet the bitmap's
// 4-byte row alignment.
unsigned char pixels[8 * 3 * 4];
short samples[160 * 2];

int Fire(int event) {
  // This copy serves the media cases; the message cases take their own copy inside Notify.
  Registered r = Callbacks();
  switch (event) {
    case kMicState: return Notify(kBracMsgMicState, 502, 1);
    case kUserJoined: return Notify(kBracMsgUserJoinLeave, 503, 1);
    case kOnlineUser: return Notify(kBracMsgOnlineUser, 2, 77);
    case kUserAtRoom: return Notify(kBracMsgUserAtRoom, 503, 1);
    case kVideoStatus: return Notify(kBracMsgVideoStatus, 503, kBracVideoOpened);
    case kSdkWarning: return Notify(kBracMsgSdkWarning, 71, 0);
    case kUserLeft: return Notify(kBracMsgUserJoinLeave, 503, 0);
    case kLinkClose: return Notify(kBracMsgLinkClose, 0, 0);
    case kPicture: {
      if (!r.picture) return 0;
      // The sizes agree with pixels: 8 wide, 4 high, 24 bits, 96 bytes of image.
      BITMAPINFOHEADER header = {};
      header.biSize = sizeof header;
      header.biWidth = 8;
      header.biHeight = 4;
      header.biPlanes = 1;
      header.biBitCount = 24;
      header.biSizeImage = sizeof pixels;
      // The header goes by value, as the callback's type declares.
      r.picture(502, pixels, sizeof pixels, header, 0x12345678, r.picture_user);
      return 1;
    }
    case kSoundBadAlign: {
      if (!r.sound) return 0;
      WAVEFORMATEX format = {};
      format.wFormatTag = WAVE_FORMAT_PCM;
      format.nChannels = 2;
      format.nSamplesPerSec = 16000;
      format.nAvgBytesPerSec = 64000;
      // Block align is 0 where 2 channels of 16 bits give 4, while the other fields agree: 16000 x
      // 4 = 64000 bytes per second.
      format.nBlockAlign = 0;
      format.wBitsPerSample = 16;
      r.sound(502, samples, sizeof samples, format, r.sound_user);
      return 1;
    }
  }
  // Unknown events deliver nothing and return 0.
  return 0;
}

}  // namespace

extern "C" {

EXPORT int ProbeFire(int event) { return Fire(event); }
EXPORT int ProbeCalls(const char* function) { return journal.Calls(function); }
// Returns -1 for a name never journaled, otherwise the full length of its last text even when out
// held less.
EXPORT int ProbeLastText(const char* function, char* out, int size) { return journal.LastText(function, out, size); }

// ---- the SDK's functions ----------------------------------------------------------

EXPORT DWORD BRAC_InitSDK(HWND, DWORD) { return Ok("BRAC_InitSDK"); }
EXPORT DWORD BRAC_ActiveCallLog(BOOL) { return Ok("BRAC_ActiveCallLog"); }
// Only the path and the guid keep their text; every other option is journaled under one name with
// no text.
EXPORT DWORD BRAC_SetSDKOption(int option, const char* value, int length) {
  if (option == BRAC_SO_CORESDK_PATH || option == BRAC_SO_CLOUD_APPGUID) {
    char text[128];
    int n = 0;
    // Copies at most length bytes and at most 127, since value need not be terminated: a length of
    // 200 keeps 127 characters, and a null value keeps none.
    for (; value && n < length && n + 1 < static_cast<int>(sizeof text); ++n) text[n] = value[n];
    text[n] = '\0';
    return Ok(option == BRAC_SO_CORESDK_PATH ? "BRAC_SetSDKOption:path" : "BRAC_SetSDKOption:guid", text);
  }
  return Ok("BRAC_SetSDKOption");
}
// A null callback clears the pair and is journaled under the :null name, so the test can count
// unregistrations apart from registrations.
EXPORT DWORD BRAC_SetCallBack(DWORD, BRAC_NotifyMessage_CallBack callback, void* user_value) {
  Register([&](Registered& r) {
    r.notify = callback;
    r.notify_user = user_value;
  });
  return Ok(callback ? "BRAC_SetCallBack" : "BRAC_SetCallBack:null");
}
EXPORT DWORD BRAC_SetVideoDataExCallBack(DWORD, BRAC_VideoDataEx_CallBack callback, void* user_value) {
  Register([&](Registered& r) {
    r.picture = callback;
    r.picture_user = user_value;
  });
  return Ok(callback ? "BRAC_SetVideoDataExCallBack" : "BRAC_SetVideoDataExCallBack:null");
}
EXPORT DWORD BRAC_SetAudioDataCallBack(BRAC_AudioData_CallBack callback, void* user_value) {
  Register([&](Registered& r) {
    r.sound = callback;
    r.sound_user = user_value;
  });
  return Ok(callback ? "BRAC_SetAudioDataCallBack" : "BRAC_SetAudioDataCallBack:null");
}
EXPORT DWORD BRAC_AudioSetVolume(DWORD, DWORD) { return Ok("BRAC_AudioSetVolume"); }
// The answers come at once: the engine posts them to its task thread.
EXPORT DWORD BRAC_Connect(const char* host, DWORD) {
  // The answer carries 1 and 0 as its message words and is sent whether or not a callback is set;
  // Notify's result is not used.
  Ok("BRAC_Connect", host);
  Notify(kBracMsgConnect, 1, 0);
  return 0;
}
EXPORT DWORD BRAC_Login(const char* name, const char*, DWORD) {
  Ok("BRAC_Login", name);
  // 501 is the own user id, which NameOf resolves to a name.
  Notify(kBracMsgLogin, 501, 0);
  return 0;
}
EXPORT DWORD BRAC_LoginEx(const char* name, DWORD, const char*, const char*, DWORD, const char*, const char*) {
  Ok("BRAC_LoginEx", name);
  Notify(kBracMsgLogin, 501, 0);
  return 0;
}
EXPORT DWORD BRAC_Logout() { return Ok("BRAC_Logout"); }
EXPORT DWORD BRAC_EnterRoom(DWORD room, const char*, DWORD) {
  Ok("BRAC_EnterRoom");
  // The room number given comes back as the message's first word; EnterRoomEx sends no answer.
  Notify(kBracMsgEnterRoom, room, 0);
  return 0;
}
EXPORT DWORD BRAC_EnterRoomEx(const char* room_name, const char*) { return Ok("BRAC_EnterRoomEx", room_name); }
EXPORT DWORD BRAC_LeaveRoom(DWORD) { return Ok("BRAC_LeaveRoom"); }
EXPORT DWORD BRAC_UserSpeakControl(DWORD, BOOL open) { return Ok("BRAC_UserSpeakControl", open ? "1" : "0"); }
EXPORT DWORD BRAC_UserCameraControl(DWORD, BOOL open) { return Ok("BRAC_UserCameraControl", open ? "1" : "0"); }
EXPORT DWORD BRAC_GetOnlineUser(DWORD* ids, DWORD* count) {
  Ok("BRAC_GetOnlineUser");
  // Writes 502 only when ids is given and has room for one, but always reports a count of 1, so a
  // call with null ids learns the size; count must not be null.
  if (ids && *count >= 1) ids[0] = 502;
  *count = 1;
  return 0;
}
EXPORT DWORD BRAC_GetUserName(DWORD user_id, char* buffer, DWORD length) {
  const char* name = NameOf(user_id);
  // Returns 1 without writing when the id has no name or the buffer has no room even for the
  // terminator.
  if (!name || length == 0) return 1;
  DWORD n = 0;
  // Keeps length - 1 characters, so 502 with a length of 4 leaves "200" in the buffer.
  for (; name[n] && n + 1 < length; ++n) buffer[n] = name[n];
  buffer[n] = '\0';
  return 0;
}
// Zero-fills whatever length the caller gives and is not journaled.
EXPORT DWORD BRAC_QueryUserState(DWORD, int, char* value, int length) {
  for (int i = 0; i < length; ++i) value[i] = 0;
  return 0;
}
// A fixed answer for any user, like the speak state below; neither call is journaled.
EXPORT DWORD BRAC_GetCameraState(DWORD, DWORD* state) {
  *state = 2;
  return 0;
}
EXPORT DWORD BRAC_GetSpeakState(DWORD, DWORD* state) {
  *state = 1;
  return 0;
}
// No devices are listed, and the name array is not touched.
EXPORT DWORD BRAC_EnumAudioCapture(char**, DWORD* count) {
  *count = 0;
  return Ok("BRAC_EnumAudioCapture");
}
EXPORT DWORD BRAC_EnumAudioPlayback(char**, DWORD* count) {
  *count = 0;
  return Ok("BRAC_EnumAudioPlayback");
}
EXPORT DWORD BRAC_EnumVideoCapture(char**, DWORD* count) {
  *count = 0;
  return Ok("BRAC_EnumVideoCapture");
}
EXPORT DWORD BRAC_SelectAudioCapture(const char* name) { return Ok("BRAC_SelectAudioCapture", name); }
EXPORT DWORD BRAC_SelectAudioPlayback(const char* name) { return Ok("BRAC_SelectAudioPlayback", name); }
EXPORT DWORD BRAC_SelectVideoCapture(const char* name) { return Ok("BRAC_SelectVideoCapture", name); }
// Writes an empty name only when the buffer has room for the terminator.
EXPORT DWORD BRAC_GetCurAudioCapture(char* buffer, DWORD length) {
  if (length) buffer[0] = '\0';
  return Ok("BRAC_GetCurAudioCapture");
}
EXPORT DWORD BRAC_GetCurAudioPlayback(char* buffer, DWORD length) {
  if (length) buffer[0] = '\0';
  return Ok("BRAC_GetCurAudioPlayback");
}
EXPORT DWORD BRAC_GetCurVideoCapture(char* buffer, DWORD length) {
  if (length) buffer[0] = '\0';
  return Ok("BRAC_GetCurVideoCapture");
}
EXPORT DWORD BRAC_Release() { return Ok("BRAC_Release"); }

}  // extern "C"
