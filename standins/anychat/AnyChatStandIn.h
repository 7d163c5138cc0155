#pragma once
// The stand-in of the AnyChat Core SDK (BRAnyChatCore.dll): it answers the
// BRAC_ calls as the service would, from a scenario (standins/kit/Scenario.h),
// and journals every call and notify message. Beside the kit's words:
//   "connect": {"delayMs", "connected": true, "failTimes": n, "never"}  -> 1225 after BRAC_Connect;
//              the first n results say the connect failed
//   "login":   {"delayMs", "uid": 5001, "error": 0, "never"} -> 1226 after a login
//   "enter":   {"delayMs", "error": 0, "room": n, "never"} -> 1227 (then 1231) after entering;
//              "room" reports another room number than the one asked for (once)
//   "present": [{"uid", "name", "video", "audio"}]  users in the room before the own user
//   "userStates": {"<uid>": {"1": v, "2": v, "12": quality, "14": loss}}  for BRAC_QueryUserState
//   "calls":   {"<BRAC_ name>": {"result": r, "failTimes": n}}  r for the first n calls (all when absent)
// Timeline events: "userJoined" (with "name"), "userLeft", "publish" (kit),
// "linkClose" (1230), "notify" {id, wParam, lParam}, "cameraFailed" (the own
// camera stops, 1235 status 0), "userState" {uid, values}, "badPicture" {uid,
// width, height, bits, size}, "badAudio" {uid, blockAlign, channels, bytes}.
// A user's name defaults to "<uid>_pc"; the own user's is its login name. A
// user who left has no name any more (BRAC_GetUserName fails for him), nor
// has one who joined with "name": "".
// "calls": {"BRAC_Release": {"delayMs": n}} makes the release take n ms; the
// SDK counts as released from its start (state queries made meanwhile fail).
// Reactions the engine relies on: 1235 (status 2 / 1) after the own camera is
// switched on / off.
//
// Threads: the caller's (every call, answered at once); the event thread
// (notify messages and the timeline); the media thread (pictures and sound).
// BRAC_Release stops and joins both. Calls made from inside a picture or sound
// callback are not journalled: they come at media rate. A user's first sound
// block is noted ("firstAudio" with "uid" and "unixMs", the wall clock in ms).
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "VideoEngine/AnyChat/AnyChatCoreSdk.h"
#include "standins/kit/DeviceSet.h"
#include "standins/kit/Journal.h"
#include "standins/kit/MediaPump.h"
#include "standins/kit/RemoteUsers.h"
#include "standins/kit/Scenario.h"
#include "standins/kit/SdkLog.h"
#include "standins/kit/Timeline.h"
#include "standins/kit/ToneMixer.h"

namespace zarn::standin {

class AnyChatStandIn {
 public:
  // The process's SDK, made on first use (by the first call).
  static AnyChatStandIn& Get();

  DWORD InitSdk(HWND window, DWORD flags);
  DWORD ActiveCallLog(BOOL active);
  DWORD SetSdkOption(int option, const char* value, int length);
  DWORD SetCallBack(DWORD kind, BRAC_NotifyMessage_CallBack callback, void* user);
  DWORD SetVideoCallBack(DWORD format, BRAC_VideoDataEx_CallBack callback, void* user);
  DWORD SetAudioCallBack(BRAC_AudioData_CallBack callback, void* user);
  DWORD AudioSetVolume(DWORD device, DWORD volume);
  DWORD Connect(const char* host, DWORD port);
  DWORD Login(const char* name, const nlohmann::json& args, const char* call);
  DWORD Logout();
  DWORD EnterRoom(DWORD room, const nlohmann::json& args, const char* call);
  DWORD LeaveRoom(DWORD room);
  DWORD SpeakControl(DWORD user, BOOL open);
  DWORD CameraControl(DWORD user, BOOL open);
  DWORD GetOnlineUser(DWORD* ids, DWORD* count);
  DWORD GetUserName(DWORD user, char* buffer, DWORD length);
  DWORD QueryUserState(DWORD user, int info, char* value, int length);
  DWORD GetState(DWORD user, DWORD* state, bool camera);
  DWORD Enumerate(DeviceKind kind, char** names, DWORD* count, const char* call);
  DWORD Select(DeviceKind kind, const char* text, const char* call);
  DWORD Current(DeviceKind kind, char* buffer, DWORD length, const char* call);
  DWORD Release();

 private:
  enum Tag { kStartTag = 1, kRoomTag = 2 };
  AnyChatStandIn();

  // Applies the scenario's result override of a call; journals it.
  DWORD Answer(const char* call, const nlohmann::json& args, DWORD result);
  void Notify(DWORD message, DWORD wparam, DWORD lparam);
  void Post(int64_t delay_ms, Timeline::Task task, int tag = 0);
  std::shared_ptr<Timeline> Events();
  void Schedule(TimelineEntry::Anchor anchor, int tag);
  void OnEvent(const nlohmann::json& entry);
  void StartMedia();
  std::string NameOf(DWORD user);
  DWORD Own(DWORD user) const { return user == kBracOwnUser ? own_uid_.load() : user; }
  void Log(const std::string& text) { log_.Line(journal_.NowMs(), text); }
  // The SDK's text of a device: "<index>-<name>".
  std::string DeviceText(DeviceKind kind, const std::string& id);

  Scenario scenario_;
  Journal journal_;
  SdkLog log_;
  DeviceSet devices_;
  RemoteUsers users_;
  // The event thread of one InitSDK..BRAC_Release run (a later InitSDK makes a new one).
  std::mutex events_lock_;
  std::shared_ptr<Timeline> events_;
  std::unique_ptr<MediaPump> media_;

  std::atomic<BRAC_NotifyMessage_CallBack> notify_{nullptr};
  std::atomic<void*> notify_user_{nullptr};
  std::mutex media_callbacks_lock_;  // a callback is not replaced while it runs
  BRAC_VideoDataEx_CallBack video_ = nullptr;
  void* video_user_ = nullptr;
  BRAC_AudioData_CallBack audio_ = nullptr;
  void* audio_user_ = nullptr;

  std::atomic<bool> initialized_{false};
  std::atomic<bool> in_room_{false};
  std::atomic<bool> camera_on_{false};
  std::atomic<bool> camera_failed_{false};
  std::atomic<bool> speak_on_{false};
  std::atomic<DWORD> own_uid_{0};

  std::mutex lock_;  // the fields below
  std::string login_name_;
  bool logged_in_ = false;
  bool room_override_used_ = false;
  std::map<DWORD, std::string> names_;
  std::map<std::string, int> fail_counts_;
  int64_t connects_ = 0;  // connect results sent
  nlohmann::json user_states_;
  std::map<uint32_t, std::unique_ptr<ToneMixer>> tones_;  // media thread only
};

}  // namespace zarn::standin
