#pragma once
// The stand-in of the Tern media SDK as a whole, between InitMediaSdk and
// UnInitMediaSdk: the scenario (standins/kit/Scenario.h), the journal, the
// devices, the remote users and their streams, the event and media threads,
// and the capture, players and room it handed out. Beside the kit's words
// ("userJoined", "userLeft", "deviceAdded", "deviceRemoved") its timeline knows:
//   "startPublish" {uid, stream}, "stopPublish" {uid}, "captureEvent" {code},
//   "selfLeave" {code}, "userCameraState" {uid, opened},
//   "badAudio" {uid} (one block of sound without channels; uid 0: the capture's).
// A device of the scenario (or of "deviceAdded") with "flag": true is the
// SDK's flagged device of its kind. Entries with "after": "StartCapture" fire
// after the capture's StartCapture (capture events come from a started capture).
//
// Threads: the caller's (every call, answered at once); the event thread (room,
// capture and device callbacks, the timeline); the media thread (media data).
// Each object delivers under a lock of its own, which its Uninit (and a
// player's Stop) takes too, so nothing is delivered to an object after it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "VideoEngine/Tern/TernMediaSdk.h"
#include "standins/kit/DeviceSet.h"
#include "standins/kit/Journal.h"
#include "standins/kit/MediaPump.h"
#include "standins/kit/RemoteUsers.h"
#include "standins/kit/Scenario.h"
#include "standins/kit/SdkLog.h"
#include "standins/kit/Timeline.h"

namespace zarn::standin {

class TernStandInCapture;
class TernStandInPlayer;
class TernStandInRoom;

class TernStandInService {
 public:
  // The one service between InitMediaSdk and UnInitMediaSdk; null outside.
  static TernStandInService* Get();
  static int Create();
  static void Destroy();

  ~TernStandInService();

  int Answer(const char* call, const nlohmann::json& args, int result);
  Journal& journal() { return journal_; }
  const Scenario& scenario() const { return scenario_; }
  DeviceSet& devices() { return devices_; }
  void Log(const std::string& text) { log_.Line(journal_.NowMs(), text); }
  void SetLogPath(const std::string& path) { log_.SetPath(path + "ternmedia.log"); }

  // The global settings a join reads.
  void SetText(const char* key, const std::string& value);
  std::string GetText(const char* key);

  TernMediaSdk::IRtcCapture* NewCapture();
  TernMediaSdk::IRtcPlayer* NewPlayer();
  TernMediaSdk::IRoom* NewRoom();
  void Forget(TernStandInCapture* capture);
  void Forget(TernStandInPlayer* player);
  void Forget(TernStandInRoom* room);

  void SetDeviceCallback(TernMediaSdk::ITernDeviceStateCallback* callback);
  // Devices of a kind as the getters fill them.
  std::vector<TernMediaSdk::DeviceInfo> DeviceInfos(DeviceKind kind);
  bool HasDevice(DeviceKind kind, const std::string& id);

  // Runs a timeline entry on the event thread after delay_ms (the objects'
  // own answers go this way too: "joinAnswer" {code}, "leaveAnswer").
  void Post(int64_t delay_ms, const nlohmann::json& entry);
  // Posts the timeline's entries anchored at a word of this stand-in's own.
  void ScheduleAfter(const std::string& word);
  // The room's calls: from Join to Leave the room is asked for; the join's
  // answer is dropped once it is left.
  void JoinCalled() { room_called_ = true; }
  // True when a Join was outstanding.
  bool LeaveCalled();
  bool in_room() const { return in_room_.load(); }
  void FireRooms(const char* name, const nlohmann::json& args,
                 const std::function<void(TernMediaSdk::IRoomCallBack*, void*)>& call);
  Timeline& events() { return events_; }
  // The user publishing a stream; 0 when none.
  uint32_t UserOfStream(const std::string& stream);

 private:
  enum Tag { kStartTag = 1, kRoomTag = 2 };
  TernStandInService();
  void Schedule(TimelineEntry::Anchor anchor, int tag);
  void OnEvent(const nlohmann::json& entry);
  void OnDeviceEvent(const nlohmann::json& entry);

  Scenario scenario_;
  Journal journal_;
  SdkLog log_;
  DeviceSet devices_;
  RemoteUsers users_;
  Timeline events_{"events"};
  std::unique_ptr<MediaPump> media_;
  std::atomic<bool> in_room_{false};
  std::atomic<bool> room_called_{false};

  std::mutex lock_;  // texts, flags and streams
  std::map<std::string, std::string> texts_;
  std::map<std::string, bool> flagged_;      // device id -> flag
  std::map<uint32_t, std::string> streams_;  // publishing user -> stream id
  // One lock per object list, each held while delivering to its objects and
  // never together: an engine may stop itself from a capture event while its
  // task thread releases a player.
  std::mutex captures_lock_;
  std::vector<TernStandInCapture*> captures_;
  std::mutex players_lock_;
  std::vector<TernStandInPlayer*> players_;
  std::mutex rooms_lock_;
  std::vector<TernStandInRoom*> rooms_;

  std::mutex device_callback_lock_;  // held while the device callback runs
  TernMediaSdk::ITernDeviceStateCallback* device_callback_ = nullptr;
};

}  // namespace zarn::standin
