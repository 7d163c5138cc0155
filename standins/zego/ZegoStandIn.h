#pragma once
// The stand-in of the Zego LiveRoom SDK: the service behind the free functions
// of zegoliveroom.dll, answering from a scenario (standins/kit/Scenario.h) and
// journalling every call and callback.
//
// Reactions (scenario "init", "login", "logout", "publish", "play": delayMs,
// result = the error/state code the callback carries, never = no callback):
// InitSDK -> OnInitSDK; LoginRoom -> OnLoginRoom with the streams of the users
// listed in "present" (entries like "userJoined"), then OnUserListChanged with
// them; LogoutRoom -> OnLogoutRoom, then OnAVEngineStop; StartPublishing ->
// OnPublishStateUpdate; StartPlayingStream -> OnPlayStateUpdate (state 1 for a
// stream the room does not have). "calls": {"EnableMic": {"result": 1}} makes a
// call return false (GetSDKVersion null, device lists null).
// Timeline words besides the kit's: "playQuality" {uid, quality, rtt, lost,
// delay, fps, kbps, akbps, breakRate}, "publishQuality" {quality, rtt, lost,
// fps, kbps, akbps}, "kickOut" {reason}, "disconnect"/"reconnect"/"tempBroken"
// {error, noRoom}, "playState" {uid, state}, "audioVolume", "deviceError",
// "customCommand", "recvCustomCommand", "extraInfo", "joinLiveRequest",
// "inviteJoinLiveResponse", "endJoinLive", "joinLiveResponse",
// "recvEndJoinLive", "inviteJoinLiveRequest", "captureSize" {index?}. A user
// entry may carry "userId" (the SDK's text id; default the uid), "badLength"
// (pictures one pixel short), "rowPadding" (bytes behind each row; the stride
// says so) and "renderUnplayed" (pictures sent while the stream is not played).
// Pictures are BGRA, rows top down: the preview under the view's stream id
// while the preview and camera run, each played stream under its id. Recorded
// sound (16-bit) while selected recording is on with the mix mask.
//
// Threads: the caller's (every call, answered at once); the event thread
// (callbacks, the timeline); the media thread (pictures, sound). UnInitSDK
// stops and joins both before it returns.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "VideoEngine/Zego/ZegoLiveRoomSdk.h"
#include "standins/kit/DeviceSet.h"
#include "standins/kit/Journal.h"
#include "standins/kit/MediaPump.h"
#include "standins/kit/RemoteUsers.h"
#include "standins/kit/Scenario.h"
#include "standins/kit/SdkLog.h"
#include "standins/kit/Timeline.h"

namespace zarn::standin {

class ZegoStandIn {
 public:
  // The one service of the process (never destroyed: its threads end at UnInitSDK).
  static ZegoStandIn& Get();

  // A call answered at once: the scenario may make it fail (or slow). Journalled.
  bool Answer(const char* call, const nlohmann::json& args, bool ok = true);
  const char* Version();
  bool SetLogDir(const char* path);

  std::atomic<ZEGO::LIVEROOM::IRoomCallback*> room{nullptr};
  std::atomic<ZEGO::LIVEROOM::IIMCallback*> im{nullptr};
  std::atomic<ZEGO::LIVEROOM::IAVEngineCallback*> engine{nullptr};
  std::atomic<ZEGO::AV::IZegoDeviceStateCallback*> device{nullptr};
  std::atomic<ZEGO::LIVEROOM::IZegoVideoRenderCallback*> render{nullptr};
  std::atomic<ZEGO::AV::IZegoAudioRecordCallback*> record{nullptr};
  std::atomic<ZEGO::LIVEROOM::ILivePublisherCallback*> publisher{nullptr};
  std::atomic<ZEGO::LIVEROOM::ILivePlayerCallback*> player{nullptr};

  bool InitSDK(unsigned int app_id, const unsigned char* sign, int length);
  bool UnInitSDK();
  bool EnableSelectedAudioRecord(unsigned int mask, int rate, int channels);
  bool SetUser(const char* user_id, const char* name);
  bool LoginRoom(const char* room_id, int role, const char* name);
  bool LogoutRoom();
  ZEGO::AV::DeviceInfo* DeviceList(DeviceKind kind, int* count, const char* call);
  bool SetDevice(DeviceKind kind, const char* id, const char* call);
  bool Enable(DeviceKind kind, bool on, const char* call);
  bool SetViewMode(int mode, const char* stream_id);
  bool Preview(bool on, const char* call);
  bool StartPublishing(const char* title, const char* stream_id, int flag, const char* params);
  bool StopPublishing(int flag, const char* message, int channel);
  bool StartPlaying(const char* stream_id);
  int Activate(const char* stream_id, bool on, bool video, int layer);

 private:
  enum Tag { kStartTag = 1, kRoomTag = 2 };
  // What the stand-in keeps of a remote user beyond the kit's record.
  struct Remote {
    std::string user_id;
    std::string stream_id;
    bool bad_length = false;
    int row_padding = 0;
    bool render_unplayed = false;
  };

  ZegoStandIn();
  void Schedule(TimelineEntry::Anchor anchor, int tag);
  void OnEvent(const nlohmann::json& entry);
  void OnDeviceEvent(const nlohmann::json& entry);
  // Adds a joining user's record; false when the entry is not a join.
  Remote AddRemote(const RemoteUser& user, const nlohmann::json& entry);
  ZEGO::COMMON::ZegoStreamInfo StreamOf(const Remote& remote);
  ZEGO::COMMON::ZegoUserInfo UserOf(const Remote& remote, int flag);
  // Stream id of a uid; empty when unknown.
  std::string StreamIdOf(uint32_t uid);
  void SendPicture(uint32_t uid, const SentPicture& picture);
  void Log(const std::string& text) { log_.Line(journal_.NowMs(), text); }

  Scenario scenario_;
  Journal journal_;
  SdkLog log_;
  DeviceSet devices_;
  RemoteUsers users_;
  std::unique_ptr<Timeline> events_;
  std::unique_ptr<MediaPump> media_;

  std::atomic<bool> initialized_{false};
  std::atomic<bool> in_room_{false};
  std::atomic<bool> preview_{false};
  std::atomic<bool> camera_on_{true};
  std::atomic<unsigned int> record_mask_{0};

  std::mutex lock_;  // the fields below
  std::string user_id_;
  std::string room_id_;
  std::string view_stream_;
  std::string publish_stream_;
  std::map<uint32_t, Remote> remotes_;
  std::set<std::string> playing_;
};

}  // namespace zarn::standin
