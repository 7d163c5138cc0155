#include "standins/tern/TernStandInService.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

#include "standins/tern/TernStandInCapture.h"
#include "standins/tern/TernStandInPlayer.h"
#include "standins/tern/TernStandInRoom.h"

namespace zarn::standin {

using nlohmann::json;
namespace sdk = TernMediaSdk;

namespace {

// The single service: Create makes it at most once, and Destroy detaches it under the lock and
// then deletes it outside the lock.
std::mutex g_service_lock;
TernStandInService* g_service = nullptr;

int32_t TypeOf(DeviceKind kind) {
  switch (kind) {
    case DeviceKind::kCamera: return sdk::kCamera;
    case DeviceKind::kMicrophone: return sdk::kMicrophone;
    // Any kind other than camera and microphone is reported as a speaker.
    default: return sdk::kSpeaker;
  }
}

// Copies at most kDeviceTextSize - 1 characters of the id and of the name into the zero-filled
// struct, so longer texts are cut.
sdk::DeviceInfo Info(const Device& device, DeviceKind kind, bool flag) {
  sdk::DeviceInfo info{};
  strncpy(info.id, device.id.c_str(), sdk::kDeviceTextSize - 1);
  strncpy(info.name, device.name.c_str(), sdk::kDeviceTextSize - 1);
  info.flag = flag ? 1 : 0;
  info.type = TypeOf(kind);
  return info;
}

}  // namespace

TernStandInService* TernStandInService::Get() {
  std::lock_guard<std::mutex> lock(g_service_lock);
  return g_service;
}

int TernStandInService::Create() {
  std::lock_guard<std::mutex> lock(g_service_lock);
  // A second Create returns 0 and keeps the existing service with its threads and state.
  if (g_service) return 0;
  g_service = new TernStandInService();
  return 0;
}

void TernStandInService::Destroy() {
  TernStandInService* service;
  {
    std::lock_guard<std::mutex> lock(g_service_lock);
    service = g_service;
    g_service = nullptr;
  }
  // Get already returns null while the destructor stops the threads.
  delete service;
}

TernStandInService::TernStandInService() : scenario_(Scenario::FromEnvironment()), devices_(scenario_.devices()) {
  journal_.Note("created", {{"scenario", scenario_.error().empty() ? "ok" : scenario_.error()}});
  const json& all = scenario_.devices();
  // Seeds the flags from every array under the scenario's device object, keyed by id; an entry
  // without "flag" counts as unflagged, and a later duplicate id overwrites an earlier one.
  if (all.is_object())
    for (auto kind = all.begin(); kind != all.end(); ++kind)
      if (kind->is_array())
        for (const json& d : *kind) flagged_[EntryText(d, "id", "")] = EntryBool(d, "flag", false);

  // Started before Schedule below posts the start-anchored entries to it.
  events_.Start();
  media_ = std::make_unique<MediaPump>(scenario_.media(), users_, journal_);
  MediaPump::Sinks sinks;
  // Media is sent only while in_room_ holds; only a successful joinAnswer sets it, and LeaveCalled
  // clears it.
  sinks.sending = [this] { return in_room_.load(); };
  // Capturing holds when any listed capture reports it.
  sinks.capturing = [this] {
    std::lock_guard<std::mutex> lock(captures_lock_);
    for (TernStandInCapture* c : captures_)
      if (c->Capturing()) return true;
    return false;
  };
  sinks.captured = [this](const SentPicture& p) {
    std::lock_guard<std::mutex> lock(captures_lock_);
    for (TernStandInCapture* c : captures_) c->SendPicture(p);
  };
  sinks.received = [this](uint32_t uid, const SentPicture& p) {
    std::lock_guard<std::mutex> lock(players_lock_);
    for (TernStandInPlayer* player : players_) player->SendPicture(uid, p);
  };
  // A mixed block goes whole to every capture, and to each player once per remote user with audio.
  // The uid list is taken before either lock, and the two locks are taken one after the other,
  // never together.
  sinks.mixed = [this](const int16_t* samples, int count, int channels, int rate) {
    std::vector<uint32_t> users;
    for (const RemoteUser& u : users_.Snapshot())
      if (u.audio) users.push_back(u.uid);
    {
      std::lock_guard<std::mutex> lock(captures_lock_);
      for (TernStandInCapture* c : captures_) c->SendSound(samples, count, channels, rate);
    }
    std::lock_guard<std::mutex> lock(players_lock_);
    for (TernStandInPlayer* player : players_)
      for (uint32_t uid : users) player->SendSound(uid, count, rate, channels);
  };
  media_->Start(std::move(sinks));
  // Tagged kStartTag, so the Cancel(kRoomTag) in LeaveCalled leaves these entries running.
  Schedule(TimelineEntry::kAfterStart, kStartTag);
}

TernStandInService::~TernStandInService() {
  // Threads first: no callback runs once the service is gone.
  events_.Stop();
  media_->Stop();
  // Journalled after both threads stop, so no callback entry follows it.
  journal_.Call("UnInitMediaSdk", json::object(), nullptr);
}

// Applies the scenario's reaction for the call on the caller's thread: it sleeps for the delay,
// and a nonzero reaction result replaces result. For example, a reaction with delay 50 and result
// -3 makes the call block 50 ms and return -3.
int TernStandInService::Answer(const char* call, const json& args, int result) {
  Reaction r = scenario_.ReactionFor(call);
  if (r.delay_ms > 0) Sleep(static_cast<DWORD>(r.delay_ms));
  if (r.result != 0) result = r.result;
  journal_.Call(call, args, result);
  return result;
}

void TernStandInService::SetText(const char* key, const std::string& value) {
  std::lock_guard<std::mutex> lock(lock_);
  texts_[key] = value;
}

std::string TernStandInService::GetText(const char* key) {
  std::lock_guard<std::mutex> lock(lock_);
  auto it = texts_.find(key);
  // A key never set reads as an empty string.
  return it == texts_.end() ? std::string() : it->second;
}

sdk::IRtcCapture* TernStandInService::NewCapture() {
  // Built outside the lock, then listed so that the sinks and events reach it.
  auto* capture = new TernStandInCapture(*this);
  std::lock_guard<std::mutex> lock(captures_lock_);
  captures_.push_back(capture);
  return capture;
}

sdk::IRtcPlayer* TernStandInService::NewPlayer() {
  std::lock_guard<std::mutex> lock(players_lock_);
  // The serial starts at 1 and is shared by every service, so numbering continues after Destroy
  // and Create; it is incremented under players_lock_.
  static int serial = 0;
  auto* player = new TernStandInPlayer(*this, ++serial);
  players_.push_back(player);
  return player;
}

sdk::IRoom* TernStandInService::NewRoom() {
  auto* room = new TernStandInRoom(*this);
  std::lock_guard<std::mutex> lock(rooms_lock_);
  rooms_.push_back(room);
  return room;
}

// Erases every occurrence of item; an item not in the list leaves it unchanged.
template <typename T>
static void Remove(std::vector<T*>& list, T* item) {
  list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

void TernStandInService::Forget(TernStandInCapture* capture) {
  std::lock_guard<std::mutex> lock(captures_lock_);
  Remove(captures_, capture);
}

void TernStandInService::Forget(TernStandInPlayer* player) {
  std::lock_guard<std::mutex> lock(players_lock_);
  Remove(players_, player);
}

void TernStandInService::Forget(TernStandInRoom* room) {
  std::lock_guard<std::mutex> lock(rooms_lock_);
  Remove(rooms_, room);
}

void TernStandInService::SetDeviceCallback(sdk::ITernDeviceStateCallback* callback) {
  std::lock_guard<std::mutex> lock(device_callback_lock_);
  device_callback_ = callback;
}

std::vector<sdk::DeviceInfo> TernStandInService::DeviceInfos(DeviceKind kind) {
  std::vector<sdk::DeviceInfo> infos;
  std::vector<Device> list = devices_.List(kind);
  std::lock_guard<std::mutex> lock(lock_);
  // flagged_[d.id] inserts false for an id never seen, which is why the lookup runs under lock_;
  // List is read before the lock is taken.
  for (const Device& d : list) infos.push_back(Info(d, kind, flagged_[d.id]));
  return infos;
}

bool TernStandInService::HasDevice(DeviceKind kind, const std::string& id) {
  for (const Device& d : devices_.List(kind))
    if (d.id == id) return true;
  return false;
}

void TernStandInService::Post(int64_t delay_ms, const json& entry) {
  events_.Post(delay_ms, [this, entry] { OnEvent(entry); });
}

// Swaps the join marker to false and returns its old value, so a second Leave returns false. It
// cancels every kRoomTag entry and forgets remote users and streams, and a joinAnswer already
// posted then finds room_called_ false.
bool TernStandInService::LeaveCalled() {
  bool was = room_called_.exchange(false);
  in_room_ = false;
  events_.Cancel(kRoomTag);
  users_.Clear();
  std::lock_guard<std::mutex> lock(lock_);
  streams_.clear();
  return was;
}

// The first match in uid order wins; 0 stands for no publisher.
uint32_t TernStandInService::UserOfStream(const std::string& stream) {
  std::lock_guard<std::mutex> lock(lock_);
  for (const auto& s : streams_)
    if (s.second == stream) return s.first;
  return 0;
}

void TernStandInService::Schedule(TimelineEntry::Anchor anchor, int tag) {
  PostTimeline(scenario_, anchor, events_, tag, [this](const json& entry) { OnEvent(entry); });
}

// Posts each entry anchored at word repeat times, at at_ms + i * every_ms. For example, at_ms 100,
// every_ms 50 and repeat 3 post at 100, 150 and 200 ms. Tagged kRoomTag, so a Leave cancels the
// ones not yet run.
void TernStandInService::ScheduleAfter(const std::string& word) {
  for (const TimelineEntry& entry : scenario_.timeline()) {
    if (entry.anchor != TimelineEntry::kAfterWord || entry.after != word) continue;
    for (int i = 0; i < entry.repeat; ++i) {
      json args = entry.args;
      events_.Post(
          entry.at_ms + i * entry.every_ms, [this, args] { OnEvent(args); }, kRoomTag);
    }
  }
}

void TernStandInService::FireRooms(const char* name, const json& args,
                                   const std::function<void(sdk::IRoomCallBack*, void*)>& call) {
  // rooms_lock_ is held across every room's Fire, so Forget on a room waits for the delivery to
  // finish.
  std::lock_guard<std::mutex> lock(rooms_lock_);
  // With no room only "noRoom" is journalled, since the callback itself is journalled inside Fire.
  if (rooms_.empty()) journal_.Note("noRoom", {{"callback", name}});
  for (TernStandInRoom* room : rooms_) room->Fire(name, args, call);
}

void TernStandInService::OnEvent(const json& e) {
  const std::string event = EntryText(e, "event", "");
  const uint32_t uid = static_cast<uint32_t>(EntryInt(e, "uid", 0));
  // Callbacks get the uid as decimal text; an entry without "uid" reads as 0.
  const std::string user = std::to_string(uid);
  RemoteUser changed;
  if (event == "userJoined" || event == "userLeft") {
    // Only a change reported as kJoined or kLeft fires a callback; any other result returns
    // without one.
    RemoteUsers::Change change = users_.Apply(e, scenario_.media(), &changed);
    if (change == RemoteUsers::kJoined)
      FireRooms("OnUserJoined", {{"user", user}},
                [&](sdk::IRoomCallBack* cb, void* ctx) { cb->OnUserJoined(user.c_str(), ctx); });
    if (change == RemoteUsers::kLeft) {
      {
        std::lock_guard<std::mutex> lock(lock_);
        // The stream is forgotten before OnUserLeft, so UserOfStream no longer finds the user.
        streams_.erase(uid);
      }
      FireRooms("OnUserLeft", {{"user", user}},
                [&](sdk::IRoomCallBack* cb, void* ctx) { cb->OnUserLeft(user.c_str(), ctx); });
    }
    return;
  }
  if (event == "startPublish") {
    // The default stream is "s-" plus the uid, e.g. "s-7" for uid 7.
    const std::string stream = EntryText(e, "stream", "s-" + user);
    // A publisher not yet known is joined here without firing OnUserJoined.
    if (!users_.Has(uid)) users_.Apply({{"event", "userJoined"}, {"uid", uid}}, scenario_.media(), &changed);
    {
      std::lock_guard<std::mutex> lock(lock_);
      streams_[uid] = stream;
    }
    FireRooms("OnUserStartPublish", {{"user", user}, {"stream", stream}},
              [&](sdk::IRoomCallBack* cb, void* ctx) { cb->OnUserStartPublish(user.c_str(), stream.c_str(), ctx); });
    return;
  }
  if (event == "stopPublish") {
    std::string stream;
    {
      std::lock_guard<std::mutex> lock(lock_);
      // operator[] yields an empty stream for a user that never published, and the entry is erased
      // again at once.
      stream = streams_[uid];
      streams_.erase(uid);
    }
    FireRooms("OnUserStopPublish", {{"user", user}, {"stream", stream}},
              [&](sdk::IRoomCallBack* cb, void* ctx) { cb->OnUserStopPublish(user.c_str(), stream.c_str(), ctx); });
    return;
  }
  if (event == "joinAnswer") {
    if (!room_called_) return;  // left before the answer
    const int32_t code = static_cast<int32_t>(EntryInt(e, "code", 0));
    // Only kRoomOk enters the room and starts the after-join timeline; any other code is still
    // reported through OnJoinRoom.
    if (code == sdk::kRoomOk) {
      in_room_ = true;
      Schedule(TimelineEntry::kAfterJoin, kRoomTag);
    }
    FireRooms("OnJoinRoom", {{"code", code}},
              [&](sdk::IRoomCallBack* cb, void* ctx) { cb->OnJoinRoom(static_cast<sdk::RoomErrorCode>(code), ctx); });
    return;
  }
  if (event == "leaveAnswer" || event == "selfLeave") {
    // Without "code" a "selfLeave" reports kLeaveDone, the same code as an own leave.
    const int32_t code = static_cast<int32_t>(EntryInt(e, "code", sdk::kLeaveDone));
    FireRooms("OnSelfLeave", {{"code", code}}, [&](sdk::IRoomCallBack* cb, void* ctx) { cb->OnSelfLeave(code, ctx); });
    return;
  }
  if (event == "userCameraState") {
    const bool opened = EntryBool(e, "opened", true);
    FireRooms("OnUserCameraState", {{"user", user}, {"opened", opened}},
              [&](sdk::IRoomCallBack* cb, void*) { cb->OnUserCameraState(user.c_str(), opened); });
    return;
  }
  if (event == "captureEvent") {
    std::lock_guard<std::mutex> lock(captures_lock_);
    // Every listed capture gets the code; an entry without "code" passes 0.
    for (TernStandInCapture* c : captures_) c->Fire(static_cast<int32_t>(EntryInt(e, "code", 0)));
    return;
  }
  if (event == "badAudio") {
    // Uid 0 addresses the captures; any other uid addresses the players.
    if (uid == 0) {
      std::lock_guard<std::mutex> lock(captures_lock_);
      for (TernStandInCapture* c : captures_) c->SendBadSound();
    } else {
      std::lock_guard<std::mutex> lock(players_lock_);
      for (TernStandInPlayer* player : players_) player->SendBadSound(uid);
    }
    return;
  }
  // Events with other words are dropped without a journal entry.
  if (event == "deviceAdded" || event == "deviceRemoved") OnDeviceEvent(e);
}

void TernStandInService::OnDeviceEvent(const json& e) {
  DeviceKind kind;
  if (!DeviceSet::KindFromWord(EntryText(e, "kind", ""), &kind)) return;
  const std::string id = EntryText(e, "id", "");
  Device device{EntryText(e, "name", ""), id};
  // The name is filled from the current list before Apply, which may remove the device.
  for (const Device& d : devices_.List(kind))
    if (d.id == id && device.name.empty()) device.name = d.name;
  std::string applied;
  // When Apply rejects the entry, no flag changes and no callback runs.
  if (!devices_.Apply(e, &kind, &applied)) return;
  const bool added = EntryText(e, "event", "") == "deviceAdded";
  bool flag = false;
  {
    std::lock_guard<std::mutex> lock(lock_);
    // Only an addition rewrites the flag; a removal reports the flag the device last had.
    if (added) flagged_[id] = EntryBool(e, "flag", false);
    flag = flagged_[id];
  }
  const sdk::DeviceInfo info = Info(device, kind, flag);
  const sdk::DeviceState state = added ? sdk::kDeviceAdded : sdk::kDeviceRemoved;
  // Held while journalling and calling, so SetDeviceCallback waits for a callback that is running.
  std::lock_guard<std::mutex> lock(device_callback_lock_);
  journal_.Callback("OnDeviceState", {{"id", id}, {"name", device.name}, {"type", info.type}, {"state", state}});
  if (device_callback_) device_callback_->OnDeviceState(info, state);
}

}  // namespace zarn::standin
