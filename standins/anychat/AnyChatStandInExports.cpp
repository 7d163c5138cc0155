// The BRAC_ exports of the stand-in BRAnyChatCore.dll, each handed to the
// process's stand-in SDK.
#include "VideoEngine/AnyChat/AnyChatCoreSdk.h"
#include "standins/anychat/AnyChatStandIn.h"

using nlohmann::json;
using zarn::standin::AnyChatStandIn;
using zarn::standin::DeviceKind;

namespace {

AnyChatStandIn& Sdk() { return AnyChatStandIn::Get(); }
json Text(const char* text) { return text ? json(text) : json(nullptr); }

}  // namespace

extern "C" {

DWORD BRAC_InitSDK(HWND window, DWORD flags) { return Sdk().InitSdk(window, flags); }
DWORD BRAC_ActiveCallLog(BOOL active) { return Sdk().ActiveCallLog(active); }
DWORD BRAC_SetSDKOption(int option, const char* value, int length) { return Sdk().SetSdkOption(option, value, length); }
DWORD BRAC_SetCallBack(DWORD kind, BRAC_NotifyMessage_CallBack callback, void* user) {
  return Sdk().SetCallBack(kind, callback, user);
}
DWORD BRAC_SetVideoDataExCallBack(DWORD format, BRAC_VideoDataEx_CallBack callback, void* user) {
  return Sdk().SetVideoCallBack(format, callback, user);
}
DWORD BRAC_SetAudioDataCallBack(BRAC_AudioData_CallBack callback, void* user) {
  return Sdk().SetAudioCallBack(callback, user);
}
DWORD BRAC_AudioSetVolume(DWORD device, DWORD volume) { return Sdk().AudioSetVolume(device, volume); }
DWORD BRAC_Connect(const char* host, DWORD port) { return Sdk().Connect(host, port); }
DWORD BRAC_Login(const char* name, const char* password, DWORD flags) {
  return Sdk().Login(name, {{"name", Text(name)}, {"password", Text(password)}, {"flags", flags}}, "BRAC_Login");
}
DWORD BRAC_LoginEx(const char* name, DWORD user_number, const char* user_text, const char* app_guid, DWORD timestamp,
                   const char* signature, const char* parameter) {
  // The GUID is a deployment secret: the journal keeps whether one came.
  json args = {{"name", Text(name)},          {"userNumber", user_number},
               {"userText", Text(user_text)}, {"appGuidLength", app_guid ? std::string(app_guid).size() : 0},
               {"timestamp", timestamp},      {"signature", Text(signature)},
               {"parameter", Text(parameter)}};
  return Sdk().Login(name, args, "BRAC_LoginEx");
}
DWORD BRAC_Logout() { return Sdk().Logout(); }
DWORD BRAC_EnterRoom(DWORD room, const char* password, DWORD flags) {
  return Sdk().EnterRoom(room, {{"room", room}, {"password", Text(password)}, {"flags", flags}}, "BRAC_EnterRoom");
}
DWORD BRAC_EnterRoomEx(const char* room_name, const char* password) {
  DWORD room = room_name ? static_cast<DWORD>(strtoul(room_name, nullptr, 10)) : 0;
  return Sdk().EnterRoom(room, {{"name", Text(room_name)}, {"password", Text(password)}}, "BRAC_EnterRoomEx");
}
DWORD BRAC_LeaveRoom(DWORD room) { return Sdk().LeaveRoom(room); }
DWORD BRAC_UserSpeakControl(DWORD user_id, BOOL open) { return Sdk().SpeakControl(user_id, open); }
DWORD BRAC_UserCameraControl(DWORD user_id, BOOL open) { return Sdk().CameraControl(user_id, open); }
DWORD BRAC_GetOnlineUser(DWORD* ids, DWORD* count) { return Sdk().GetOnlineUser(ids, count); }
DWORD BRAC_GetUserName(DWORD user_id, char* buffer, DWORD length) { return Sdk().GetUserName(user_id, buffer, length); }
DWORD BRAC_QueryUserState(DWORD user_id, int info, char* value, int length) {
  return Sdk().QueryUserState(user_id, info, value, length);
}
DWORD BRAC_GetCameraState(DWORD user_id, DWORD* state) { return Sdk().GetState(user_id, state, true); }
DWORD BRAC_GetSpeakState(DWORD user_id, DWORD* state) { return Sdk().GetState(user_id, state, false); }
DWORD BRAC_EnumAudioCapture(char** names, DWORD* count) {
  return Sdk().Enumerate(DeviceKind::kMicrophone, names, count, "BRAC_EnumAudioCapture");
}
DWORD BRAC_EnumAudioPlayback(char** names, DWORD* count) {
  return Sdk().Enumerate(DeviceKind::kSpeaker, names, count, "BRAC_EnumAudioPlayback");
}
DWORD BRAC_EnumVideoCapture(char** names, DWORD* count) {
  return Sdk().Enumerate(DeviceKind::kCamera, names, count, "BRAC_EnumVideoCapture");
}
DWORD BRAC_SelectAudioCapture(const char* name) {
  return Sdk().Select(DeviceKind::kMicrophone, name, "BRAC_SelectAudioCapture");
}
DWORD BRAC_SelectAudioPlayback(const char* name) {
  return Sdk().Select(DeviceKind::kSpeaker, name, "BRAC_SelectAudioPlayback");
}
DWORD BRAC_SelectVideoCapture(const char* name) {
  return Sdk().Select(DeviceKind::kCamera, name, "BRAC_SelectVideoCapture");
}
DWORD BRAC_GetCurAudioCapture(char* buffer, DWORD length) {
  return Sdk().Current(DeviceKind::kMicrophone, buffer, length, "BRAC_GetCurAudioCapture");
}
DWORD BRAC_GetCurAudioPlayback(char* buffer, DWORD length) {
  return Sdk().Current(DeviceKind::kSpeaker, buffer, length, "BRAC_GetCurAudioPlayback");
}
DWORD BRAC_GetCurVideoCapture(char* buffer, DWORD length) {
  return Sdk().Current(DeviceKind::kCamera, buffer, length, "BRAC_GetCurVideoCapture");
}
DWORD BRAC_Release() { return Sdk().Release(); }

}  // extern "C"
