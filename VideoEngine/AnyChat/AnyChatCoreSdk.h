#pragma once
// Our description of the boundary of the AnyChat Core SDK (BRAnyChatCore.dll):
// the BRAC_ functions the engine calls and the three callbacks it registers.
// Only what the engine uses is described.
//
// Every function returns 0 on success and an error code otherwise. Texts are
// in the ANSI code page unless said. The own user is addressed as user id -1
// (kBracOwnUser). Device texts that the enumeration hands out are allocated
// with GlobalAlloc; the caller frees each with GlobalFree.
#include <windows.h>

#include <cstdint>

extern "C" {

// User id that names the own user in the control and state calls.
constexpr DWORD kBracOwnUser = 0xFFFFFFFFu;

// Notify message ids (BRAC_SetCallBack kind kBracNotifyMessage).
enum BracNotifyMessage : DWORD {
  kBracMsgConnect = 1225,        // wParam: non-zero = connected
  kBracMsgLogin = 1226,          // wParam: own user id; lParam: error (0 = logged in)
  kBracMsgEnterRoom = 1227,      // wParam: room number; lParam: error (0 = entered)
  kBracMsgMicState = 1228,       // wParam: user id; lParam: non-zero = microphone opened
  kBracMsgUserJoinLeave = 1229,  // wParam: user id; lParam: non-zero = joined, 0 = left
  kBracMsgLinkClose = 1230,
  kBracMsgOnlineUser = 1231,   // wParam: number of users; lParam: room number
  kBracMsgUserAtRoom = 1234,   // wParam: user id; lParam: non-zero = entered
  kBracMsgVideoStatus = 1235,  // wParam: user id; lParam: BracVideoStatus
  kBracMsgSdkWarning = 1265,   // wParam: warning code
};

// Video status of kBracMsgVideoStatus.
enum BracVideoStatus : DWORD {
  kBracVideoFailed = 0,  // the camera could not deliver
  kBracVideoClosed = 1,  // the capture was closed and the device released
  kBracVideoOpened = 2,
};

// Kinds and codes of the set-up calls.
constexpr DWORD kBracNotifyMessage = 1;      // BRAC_SetCallBack kind
constexpr DWORD kBracPictureFormatRgb = 1;   // BRAC_SetVideoDataExCallBack: DIB rows (24 or 32 bits)
constexpr DWORD kBracAudioDeviceWaveIn = 0;  // BRAC_AudioSetVolume devices
constexpr DWORD kBracAudioDeviceWaveOut = 1;
constexpr DWORD kBracConnectPort = 8906;

// Information codes of BRAC_QueryUserState.
enum BracUserInfo : int {
  kBracUserInfoCameraState = 1,
  kBracUserInfoSpeakState = 2,
  kBracUserInfoNetQuality = 12,
  kBracUserInfoPacketLoss = 14,
};

// Option codes of BRAC_SetSDKOption; values are 4-byte integers unless said.
enum BracSdkOption : int {
  BRAC_SO_AUDIO_VADCTRL = 1,
  BRAC_SO_AUDIO_NSCTRL = 2,
  BRAC_SO_AUDIO_ECHOCTRL = 3,
  BRAC_SO_AUDIO_AGCCTRL = 4,
  BRAC_SO_CORESDK_PATH = 20,  // text: the folder of the program
  BRAC_SO_LOCALVIDEO_BITRATECTRL = 30,
  BRAC_SO_LOCALVIDEO_FPSCTRL = 33,
  BRAC_SO_LOCALVIDEO_APPLYPARAM = 35,
  BRAC_SO_LOCALVIDEO_WIDTHCTRL = 38,
  BRAC_SO_LOCALVIDEO_HEIGHTCTRL = 39,
  BRAC_SO_CLOUD_APPGUID = 300,  // text
};

// Callbacks; each runs on one of the SDK's threads.
typedef void (*BRAC_NotifyMessage_CallBack)(DWORD message, DWORD wparam, DWORD lparam, void* user_value);
// One picture of a user: buffer holds length bytes of rows as the header describes.
typedef void (*BRAC_VideoDataEx_CallBack)(DWORD user_id, const void* buffer, DWORD length, BITMAPINFOHEADER header,
                                          DWORD timestamp, void* user_value);
// One block of PCM sound of a user.
typedef void (*BRAC_AudioData_CallBack)(DWORD user_id, const void* buffer, DWORD length, WAVEFORMATEX format,
                                        void* user_value);

DWORD BRAC_InitSDK(HWND window, DWORD function_flags);
DWORD BRAC_ActiveCallLog(BOOL active);
DWORD BRAC_SetSDKOption(int option, const char* value, int length);
DWORD BRAC_SetCallBack(DWORD kind, BRAC_NotifyMessage_CallBack callback, void* user_value);
DWORD BRAC_SetVideoDataExCallBack(DWORD format, BRAC_VideoDataEx_CallBack callback, void* user_value);
DWORD BRAC_SetAudioDataCallBack(BRAC_AudioData_CallBack callback, void* user_value);
DWORD BRAC_AudioSetVolume(DWORD device, DWORD volume);
DWORD BRAC_Connect(const char* host, DWORD port);
DWORD BRAC_Login(const char* name, const char* password, DWORD flags);
DWORD BRAC_LoginEx(const char* name, DWORD user_number, const char* user_text, const char* app_guid, DWORD timestamp,
                   const char* signature, const char* parameter);
DWORD BRAC_Logout();
DWORD BRAC_EnterRoom(DWORD room, const char* password, DWORD flags);
DWORD BRAC_EnterRoomEx(const char* room_name, const char* password);
DWORD BRAC_LeaveRoom(DWORD room);  // kBracOwnUser (-1): the current room
DWORD BRAC_UserSpeakControl(DWORD user_id, BOOL open);
DWORD BRAC_UserCameraControl(DWORD user_id, BOOL open);
// ids null: only *count is set to the number of other users in the room.
DWORD BRAC_GetOnlineUser(DWORD* ids, DWORD* count);
DWORD BRAC_GetUserName(DWORD user_id, char* buffer, DWORD length);
DWORD BRAC_QueryUserState(DWORD user_id, int info, char* value, int length);
DWORD BRAC_GetCameraState(DWORD user_id, DWORD* state);
DWORD BRAC_GetSpeakState(DWORD user_id, DWORD* state);
// names: *count pointers on entry; the SDK fills them and lowers *count.
DWORD BRAC_EnumAudioCapture(char** names, DWORD* count);
DWORD BRAC_EnumAudioPlayback(char** names, DWORD* count);
DWORD BRAC_EnumVideoCapture(char** names, DWORD* count);
DWORD BRAC_SelectAudioCapture(const char* name);
DWORD BRAC_SelectAudioPlayback(const char* name);
DWORD BRAC_SelectVideoCapture(const char* name);
DWORD BRAC_GetCurAudioCapture(char* buffer, DWORD length);
DWORD BRAC_GetCurAudioPlayback(char* buffer, DWORD length);
DWORD BRAC_GetCurVideoCapture(char* buffer, DWORD length);
DWORD BRAC_Release();

}  // extern "C"
