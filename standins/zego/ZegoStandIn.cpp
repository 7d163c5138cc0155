/*
 * Stands in for the Zego SDK as one lazily created object. InitSDK starts a fresh event timeline
 * and media pump, and UnInitSDK stops and drops both. Login, logout, publish and play journal the
 * call at once and post their callbacks to the event thread after the scenario's delay. The remote
 * users from "present" and the timeline become Remote entries in remotes_. playing_ and
 * view_stream_ decide which pictures SendPicture converts to BGRA for the render callback. lock_
 * guards the shared texts, remotes_ and playing_, and callbacks are read from atomics without a
 * lock.
 */
#include "standins/zego/ZegoStandIn.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

namespace zarn::standin {

using nlohmann::json;
namespace common = ZEGO::COMMON;
namespace av = ZEGO::AV;

namespace {

constexpr int64_t kDefaultInitDelayMs = 20;
constexpr int64_t kDefaultLoginDelayMs = 30;
constexpr int64_t kDefaultLogoutDelayMs = 10;
// The play state reported when StartPlaying names a stream that no remote publishes.
constexpr int kPlayStateNoStream = 1;
// Sixteen bits is two bytes per sample, which is where the count * channels * 2 byte length of
// recorded audio comes from.
constexpr int kPcmBits = 16;

// A null pointer is journalled as JSON null, not dereferenced.
json Text(const char* text) { return text ? json(text) : json(nullptr); }

// Copies at most N - 1 bytes and always terminates, e.g. N = 4 and "abcdef" give "abc".
template <size_t N>
void Put(char (&field)[N], const std::string& text) {
  size_t n = std::min(text.size(), N - 1);
  memcpy(field, text.data(), n);
  field[n] = '\0';
}

// Saturates to 0..255 instead of wrapping.
uint8_t Clamp(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// I420 -> BGRA (BT.601, limited range), rows top down.
std::vector<uint8_t> ToBgra(const I420Image& image) {
  std::vector<uint8_t> out(static_cast<size_t>(image.width) * image.height * 4);
  // Each chroma sample covers a 2x2 block through y / 2 and x / 2.
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      // Trace: Y = 16 and U = V = 128 give c = d = e = 0, so every channel is (0 + 128) >> 8 = 0,
      // opaque black; Y = 235 gives c = 219 and (65262 + 128) >> 8 = 255 per channel, white.
      int c = image.y[static_cast<size_t>(y) * image.y_stride + x] - 16;
      int d = image.u[static_cast<size_t>(y / 2) * image.uv_stride + x / 2] - 128;
      int e = image.v[static_cast<size_t>(y / 2) * image.uv_stride + x / 2] - 128;
      uint8_t* p = &out[(static_cast<size_t>(y) * image.width + x) * 4];
      // Blue takes only the U term and red only the V term; green takes both.
      p[0] = Clamp((298 * c + 516 * d + 128) >> 8);
      p[1] = Clamp((298 * c - 100 * d - 208 * e + 128) >> 8);
      p[2] = Clamp((298 * c + 409 * e + 128) >> 8);
      p[3] = 255;
    }
  }
  return out;
}

}  // namespace

ZegoStandIn& ZegoStandIn::Get() {
  static ZegoStandIn* service = new ZegoStandIn();  // threads end at UnInitSDK, not at unload
  return *service;
}

ZegoStandIn::ZegoStandIn() : scenario_(Scenario::FromEnvironment()), devices_(scenario_.devices()) {
  journal_.Note("created", {{"scenario", scenario_.error().empty() ? "ok" : scenario_.error()}});
}

bool ZegoStandIn::Answer(const char* call, const json& args, bool ok) {
  Reaction r = scenario_.ReactionFor(call);
  if (r.delay_ms > 0) Sleep(static_cast<DWORD>(r.delay_ms));
  // A nonzero scenario result forces failure; it never turns a false into success.
  if (r.result != 0) ok = false;
  journal_.Call(call, args, ok);
  return ok;
}

const char* ZegoStandIn::Version() {
  static const char kVersion[] = "zego-standin-1.0";
  // Returns null when the scenario fails the call.
  return Answer("GetSDKVersion", json::object()) ? kVersion : nullptr;
}

bool ZegoStandIn::SetLogDir(const char* path) {
  // The log path is set only when path is given, and SetPath's result feeds ok.
  bool ok = path && log_.SetPath(std::string(path) + "standin.log");
  return Answer("SetLogDir", {{"path", Text(path)}}, ok);
}

bool ZegoStandIn::InitSDK(unsigned int app_id, const unsigned char* sign, int length) {
  // The sign is a secret of the deployment: only whether one came is journalled.
  bool ok = Answer("InitSDK", {{"appId", app_id}, {"sign", sign != nullptr}, {"signLength", length}},
                   sign && length == 32 && !initialized_);
  if (!ok) return false;
  initialized_ = true;
  // A new timeline on each init, since UnInitSDK drops the old one; init after uninit starts fresh
  // threads.
  events_ = std::make_unique<Timeline>("events");
  events_->Start();
  media_ = std::make_unique<MediaPump>(scenario_.media(), users_, journal_);
  MediaPump::Sinks sinks;
  sinks.sending = [this] { return in_room_.load(); };
  // Local pictures flow only with preview on, the camera enabled and a camera selected.
  sinks.capturing = [this] { return preview_ && camera_on_ && !devices_.Current(DeviceKind::kCamera).empty(); };
  // Uid 0 marks the local capture, which SendPicture renders under view_stream_.
  sinks.captured = [this](const SentPicture& p) { SendPicture(0, p); };
  sinks.received = [this](uint32_t uid, const SentPicture& p) { SendPicture(uid, p); };
  sinks.mixed = [this](const int16_t* samples, int count, int channels, int rate) {
    // Audio is recorded only for a mask equal to AudioRecord_Mix; e.g. 480 stereo samples give 480
    // * 2 * 2 = 1920 bytes.
    if (record_mask_ != av::AudioRecord_Mix) return;
    if (av::IZegoAudioRecordCallback* r = record.load())
      r->OnAudioRecordData(reinterpret_cast<const unsigned char*>(samples), count * channels * 2, rate, channels,
                           kPcmBits, 0);
  };
  media_->Start(std::move(sinks));
  Reaction init = scenario_.ReactionFor("init", kDefaultInitDelayMs);
  // With a "never" reaction OnInitSDK never fires; otherwise the reaction's result goes out as the
  // error.
  if (!init.never) {
    int error = init.result;
    events_->Post(init.delay_ms, [this, error] {
      journal_.Callback("OnInitSDK", {{"error", error}});
      if (auto* cb = room.load()) cb->OnInitSDK(error);
    });
  }
  Schedule(TimelineEntry::kAfterStart, kStartTag);
  Log("initialised");
  return true;
}

bool ZegoStandIn::UnInitSDK() {
  // Without an init the call reports false, but the teardown below still runs.
  bool ok = Answer("UnInitSDK", json::object(), initialized_);
  // Media first, so no picture arrives after the callbacks go; then the events.
  if (media_) media_->Stop();
  if (events_) events_->Stop();
  media_.reset();
  events_.reset();
  initialized_ = false;
  in_room_ = false;
  users_.Clear();
  // Remotes and played streams go; user_id_, room_id_, view_stream_ and publish_stream_ are kept.
  std::lock_guard<std::mutex> lock(lock_);
  remotes_.clear();
  playing_.clear();
  return ok;
}

bool ZegoStandIn::EnableSelectedAudioRecord(unsigned int mask, int rate, int channels) {
  bool ok = Answer("EnableSelectedAudioRecord", {{"mask", mask}, {"sampleRate", rate}, {"channels", channels}});
  if (ok) record_mask_ = mask;
  return ok;
}

bool ZegoStandIn::SetUser(const char* user_id, const char* name) {
  bool ok = Answer("SetUser", {{"userId", Text(user_id)}, {"userName", Text(name)}}, user_id && *user_id);
  if (ok) {
    std::lock_guard<std::mutex> lock(lock_);
    user_id_ = user_id;
  }
  return ok;
}

ZegoStandIn::Remote ZegoStandIn::AddRemote(const RemoteUser& user, const json& entry) {
  Remote remote;
  // The user id defaults to the uid's decimal text and the stream to "s-" plus it, e.g. uid 7
  // gives "7" and "s-7".
  remote.user_id = EntryText(entry, "userId", std::to_string(user.uid));
  remote.stream_id = "s-" + remote.user_id;
  remote.bad_length = EntryBool(entry, "badLength", false);
  // A negative "rowPadding" is clamped to 0.
  remote.row_padding = static_cast<int>(std::max<int64_t>(0, EntryInt(entry, "rowPadding", 0)));
  remote.render_unplayed = EntryBool(entry, "renderUnplayed", false);
  std::lock_guard<std::mutex> lock(lock_);
  // Replaces any earlier remote with the same uid.
  remotes_[user.uid] = remote;
  return remote;
}

common::ZegoStreamInfo ZegoStandIn::StreamOf(const Remote& remote) {
  common::ZegoStreamInfo info{};
  Put(info.szUserId, remote.user_id);
  Put(info.szUserName, "name-" + remote.user_id);
  Put(info.szStreamId, remote.stream_id);
  return info;
}

common::ZegoUserInfo ZegoStandIn::UserOf(const Remote& remote, int flag) {
  common::ZegoUserInfo info{};
  Put(info.szUserId, remote.user_id);
  Put(info.szUserName, "name-" + remote.user_id);
  info.udapteFlag = flag;
  return info;
}

std::string ZegoStandIn::StreamIdOf(uint32_t uid) {
  std::lock_guard<std::mutex> lock(lock_);
  auto it = remotes_.find(uid);
  return it == remotes_.end() ? std::string() : it->second.stream_id;
}

bool ZegoStandIn::LoginRoom(const char* room_id, int role, const char* name) {
  bool ok = Answer("LoginRoom", {{"roomId", Text(room_id)}, {"role", role}, {"roomName", Text(name)}},
                   initialized_ && room_id && *room_id);
  if (!ok) return false;
  std::string room_text = room_id;
  {
    std::lock_guard<std::mutex> lock(lock_);
    room_id_ = room_text;
  }
  Log("login room " + room_text);
  Reaction login = scenario_.ReactionFor("login", kDefaultLoginDelayMs);
  // With "never" no OnLoginRoom fires and in_room_ stays false, so StartPublishing and
  // StartPlaying keep failing.
  if (login.never) return true;
  events_->Post(
      login.delay_ms,
      [this, room_text, error = login.result] {
        std::vector<common::ZegoStreamInfo> streams;
        std::vector<common::ZegoUserInfo> users;
        if (error == 0) {
          in_room_ = true;
          // Users in "present" join only when the login succeeds. An entry that Apply does not
          // report as joined is skipped, and a user without video or audio is listed but publishes
          // no stream.
          const json& present = scenario_.doc().value("present", json::array());
          for (const json& entry : present) {
            json join = entry;
            join["event"] = "userJoined";
            RemoteUser user;
            if (users_.Apply(join, scenario_.media(), &user) != RemoteUsers::kJoined) continue;
            Remote remote = AddRemote(user, entry);
            users.push_back(UserOf(remote, common::USER_ADDED));
            if (user.video || user.audio) streams.push_back(StreamOf(remote));
          }
        }
        json ids = json::array();
        for (const auto& s : streams) ids.push_back(s.szStreamId);
        journal_.Callback("OnLoginRoom", {{"error", error}, {"roomId", room_text}, {"streams", ids}});
        if (auto* cb = room.load())
          cb->OnLoginRoom(error, room_text.c_str(), streams.empty() ? nullptr : streams.data(),
                          static_cast<unsigned>(streams.size()));
        // A failed login sends no user list and starts no after-join timeline.
        if (error != 0) return;
        if (!users.empty()) {
          journal_.Callback("OnUserListChanged", {{"type", common::UPDATE_TOTAL}, {"count", users.size()}});
          if (auto* cb = im.load())
            cb->OnUserListChanged(users.data(), static_cast<unsigned>(users.size()), common::UPDATE_TOTAL);
        }
        Schedule(TimelineEntry::kAfterJoin, kRoomTag);
      },
      kRoomTag);
  return true;
}

bool ZegoStandIn::LogoutRoom() {
  bool ok = Answer("LogoutRoom", json::object(), initialized_.load());
  if (!ok) return false;
  // Cancels a pending login answer and the after-join entries, so a slow login cannot set in_room_
  // after the logout.
  events_->Cancel(kRoomTag);
  in_room_ = false;
  preview_ = false;
  users_.Clear();
  std::string room_text;
  {
    std::lock_guard<std::mutex> lock(lock_);
    room_text = room_id_;
    remotes_.clear();
    playing_.clear();
    publish_stream_.clear();
  }
  Log("logout room " + room_text);
  Reaction logout = scenario_.ReactionFor("logout", kDefaultLogoutDelayMs);
  if (logout.never) return true;
  // OnLogoutRoom and then OnAVEngineStop fire in this order on the event thread, both skipped with
  // a "never" reaction.
  events_->Post(logout.delay_ms, [this, room_text, error = logout.result] {
    journal_.Callback("OnLogoutRoom", {{"error", error}, {"roomId", room_text}});
    if (auto* cb = room.load()) cb->OnLogoutRoom(error, room_text.c_str());
    // Leaving stops capture and playback: the engine behind them stops.
    journal_.Callback("OnAVEngineStop", json::object());
    if (auto* cb = engine.load()) cb->OnAVEngineStop();
  });
  return true;
}

// Returns a new[] array of *count devices, or null with *count 0 when the scenario fails the call,
// no device exists or count is null. The journal gets the device count, or null on failure.
av::DeviceInfo* ZegoStandIn::DeviceList(DeviceKind kind, int* count, const char* call) {
  std::vector<Device> devices = devices_.List(kind);
  Reaction r = scenario_.ReactionFor(call);
  journal_.Call(call, json::object(), r.result == 0 ? json(devices.size()) : json(nullptr));
  if (count) *count = 0;
  if (r.result != 0 || devices.empty() || !count) return nullptr;
  // Value-initialized, so texts shorter than a field are zero-padded.
  auto* list = new av::DeviceInfo[devices.size()]();
  for (size_t i = 0; i < devices.size(); ++i) {
    Put(list[i].szDeviceId, devices[i].id);
    Put(list[i].szDeviceName, devices[i].name);
  }
  *count = static_cast<int>(devices.size());
  return list;
}

bool ZegoStandIn::SetDevice(DeviceKind kind, const char* id, const char* call) {
  // A null id succeeds without selecting anything; otherwise Select's result decides.
  return Answer(call, {{"id", Text(id)}}, !id || devices_.Select(kind, id));
}

bool ZegoStandIn::Enable(DeviceKind kind, bool on, const char* call) {
  bool ok = Answer(call, {{"on", on}});
  // Only the camera's switch is kept, since capturing reads camera_on_.
  if (ok && kind == DeviceKind::kCamera) camera_on_ = on;
  return ok;
}

bool ZegoStandIn::SetViewMode(int mode, const char* stream_id) {
  // Needs a non-null stream id.
  bool ok = Answer("SetViewMode", {{"mode", mode}, {"streamId", Text(stream_id)}}, stream_id != nullptr);
  if (ok) {
    std::lock_guard<std::mutex> lock(lock_);
    view_stream_ = stream_id;
  }
  return ok;
}

bool ZegoStandIn::Preview(bool on, const char* call) {
  // Needs an init for both starting and stopping the preview.
  bool ok = Answer(call, {{"channel", 0}}, initialized_.load());
  if (ok) preview_ = on;
  return ok;
}

bool ZegoStandIn::StartPublishing(const char* title, const char* stream_id, int flag, const char* params) {
  bool ok = Answer("StartPublishing",
                   {{"title", Text(title)}, {"streamId", Text(stream_id)}, {"flag", flag}, {"params", Text(params)}},
                   in_room_ && stream_id && *stream_id);
  if (!ok) return false;
  std::string id = stream_id;
  {
    std::lock_guard<std::mutex> lock(lock_);
    publish_stream_ = id;
  }
  Reaction publish = scenario_.ReactionFor("publish");
  if (publish.never) return true;
  events_->Post(publish.delay_ms, [this, id, state = publish.result] {
    common::ZegoPublishingStreamInfo info{};
    info.uiRtmpURLCount = 1;
    info.uiFlvURLCount = 2;
    info.uiHlsURLCount = 3;
    journal_.Callback("OnPublishStateUpdate", {{"state", state}, {"streamId", id}});
    if (auto* cb = publisher.load()) cb->OnPublishStateUpdate(state, id.c_str(), info);
  });
  return true;
}

bool ZegoStandIn::StopPublishing(int flag, const char* message, int channel) {
  bool ok = Answer("StopPublishing", {{"flag", flag}, {"message", Text(message)}, {"channel", channel}});
  if (ok) {
    std::lock_guard<std::mutex> lock(lock_);
    publish_stream_.clear();
  }
  return ok;
}

bool ZegoStandIn::StartPlaying(const char* stream_id) {
  bool ok = Answer("StartPlayingStream", {{"streamId", Text(stream_id)}}, in_room_ && stream_id && *stream_id);
  if (!ok) return false;
  std::string id = stream_id;
  Reaction play = scenario_.ReactionFor("play");
  int state = play.result;
  {
    std::lock_guard<std::mutex> lock(lock_);
    bool known = std::any_of(remotes_.begin(), remotes_.end(), [&](const auto& r) { return r.second.stream_id == id; });
    // A stream no remote publishes reports kPlayStateNoStream. Only state 0 marks the stream as
    // played, so a scenario result of 3 is reported and no pictures follow unless the remote has
    // "renderUnplayed".
    if (!known) state = kPlayStateNoStream;
    if (state == 0) playing_.insert(id);
  }
  // Even with "never" a state-0 stream is already marked as played, so its pictures flow without a
  // callback.
  if (play.never) return true;
  events_->Post(play.delay_ms, [this, id, state] {
    journal_.Callback("OnPlayStateUpdate", {{"state", state}, {"streamId", id}});
    if (auto* cb = player.load()) cb->OnPlayStateUpdate(state, id.c_str());
  });
  return true;
}

int ZegoStandIn::Activate(const char* stream_id, bool on, bool video, int layer) {
  const char* call = video ? "ActivateVideoPlayStream" : "ActivateAudioPlayStream";
  json args = {{"streamId", Text(stream_id)}, {"active", on}};
  if (video) args["layer"] = layer;
  uint32_t uid = 0;
  bool known = false;
  {
    std::lock_guard<std::mutex> lock(lock_);
    for (const auto& r : remotes_) {
      // A null id matches no remote; with duplicates the last matching remote wins.
      if (!stream_id || r.second.stream_id != stream_id) continue;
      uid = r.first;
      known = true;
    }
  }
  // For an unknown stream the call returns -1 and changes no refusal.
  if (!Answer(call, args, known)) return -1;
  // Passes the inverse of on, so deactivating a stream refuses that user's video or audio.
  if (video)
    users_.RefuseVideo(uid, !on);
  else
    users_.RefuseAudio(uid, !on);
  return 0;
}

void ZegoStandIn::SendPicture(uint32_t uid, const SentPicture& picture) {
  std::string id;
  bool bad_length = false;
  int padding = 0;
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (uid == 0) {
      id = view_stream_;
    } else {
      auto it = remotes_.find(uid);
      if (it == remotes_.end()) return;
      // A remote picture is rendered only while its stream is played or the remote has
      // renderUnplayed.
      if (!playing_.count(it->second.stream_id) && !it->second.render_unplayed) return;
      id = it->second.stream_id;
      bad_length = it->second.bad_length;
      padding = it->second.row_padding;
    }
  }
  // The callback is read after lock_ is released, so the conversion below runs unlocked.
  auto* cb = render.load();
  if (!cb) return;
  std::vector<uint8_t> bgra = ToBgra(*picture.image);
  const int row_bytes = picture.image->width * 4;
  // The stride is the row bytes plus padding, e.g. width 640 and padding 16 give 2560 + 16 = 2576.
  int strides[4] = {row_bytes + padding, 0, 0, 0};
  if (padding > 0) {
    std::vector<uint8_t> padded(static_cast<size_t>(strides[0]) * picture.image->height, 0xEE);
    for (int row = 0; row < picture.image->height; ++row)
      memcpy(&padded[static_cast<size_t>(row) * strides[0]], &bgra[static_cast<size_t>(row) * row_bytes], row_bytes);
    bgra.swap(padded);
  }
  // A remote with bad_length reports 4 bytes short, e.g. 640 x 480 without padding gives 1228800 -
  // 4 = 1228796.
  unsigned int length = static_cast<unsigned int>(bgra.size()) - (bad_length ? 4u : 0u);
  cb->OnVideoDataCallback(bgra.data(), length, id.c_str(), picture.image->width, picture.image->height, strides);
}

void ZegoStandIn::Schedule(TimelineEntry::Anchor anchor, int tag) {
  for (const TimelineEntry& entry : scenario_.timeline()) {
    if (entry.anchor != anchor) continue;
    // Each entry is posted repeat times, at at_ms + i * every_ms.
    for (int i = 0; i < entry.repeat; ++i) {
      json args = entry.args;
      events_->Post(
          entry.at_ms + i * entry.every_ms, [this, args] { OnEvent(args); }, tag);
    }
  }
}

void ZegoStandIn::OnEvent(const json& e) {
  const std::string event = EntryText(e, "event", "");
  const auto uid = static_cast<uint32_t>(EntryInt(e, "uid", 0));
  const auto num = [&](const char* key, int64_t def = 0) { return static_cast<int>(EntryInt(e, key, def)); };
  std::string room_text;
  {
    std::lock_guard<std::mutex> lock(lock_);
    room_text = room_id_;
  }
  // With "noRoom" the room callbacks get a null room id.
  const char* room_arg = EntryBool(e, "noRoom", false) ? nullptr : room_text.c_str();
  RemoteUser user;
  // Every event first goes through the user set; a join, leave or publish change is handled here
  // and returns, and only kNone falls through.
  switch (users_.Apply(e, scenario_.media(), &user)) {
    case RemoteUsers::kJoined: {
      Remote remote = AddRemote(user, e);
      common::ZegoUserInfo info = UserOf(remote, common::USER_ADDED);
      journal_.Callback("OnUserListChanged",
                        {{"type", common::UPDATE_INCREASE}, {"userId", remote.user_id}, {"flag", 1}});
      if (auto* cb = im.load()) cb->OnUserListChanged(&info, 1, common::UPDATE_INCREASE);
      // A user without video or audio gets only the user list entry, no stream.
      if (!user.video && !user.audio) return;
      common::ZegoStreamInfo stream = StreamOf(remote);
      journal_.Callback("OnStreamUpdated", {{"type", common::StreamAdded}, {"streamId", remote.stream_id}});
      if (auto* cb = room.load()) cb->OnStreamUpdated(common::StreamAdded, &stream, 1, room_text.c_str());
      return;
    }
    case RemoteUsers::kLeft: {
      Remote remote;
      {
        std::lock_guard<std::mutex> lock(lock_);
        // operator[] yields an empty remote for an unknown uid, which is erased again at once.
        remote = remotes_[uid];
        remotes_.erase(uid);
        playing_.erase(remote.stream_id);
      }
      common::ZegoStreamInfo stream = StreamOf(remote);
      journal_.Callback("OnStreamUpdated", {{"type", common::StreamDeleted}, {"streamId", remote.stream_id}});
      if (auto* cb = room.load()) cb->OnStreamUpdated(common::StreamDeleted, &stream, 1, room_text.c_str());
      common::ZegoUserInfo info = UserOf(remote, common::USER_DELETED);
      journal_.Callback("OnUserListChanged",
                        {{"type", common::UPDATE_INCREASE}, {"userId", remote.user_id}, {"flag", 2}});
      if (auto* cb = im.load()) cb->OnUserListChanged(&info, 1, common::UPDATE_INCREASE);
      return;
    }
    case RemoteUsers::kPublished: return;
    case RemoteUsers::kNone: break;
  }
  // The callbacks are read once, so a change made while this event runs takes effect from the next
  // event.
  auto* r = room.load();
  auto* pub = publisher.load();
  auto* ply = player.load();
  auto* dev = device.load();
  // Every remaining event is journalled under its own name, an unknown one too before it is noted.
  journal_.Callback(event, e);
  if (event == "deviceAdded" || event == "deviceRemoved") {
    OnDeviceEvent(e);
  } else if (event == "playQuality") {
    av::ZegoPlayQuality q{};
    q.fps = EntryInt(e, "fps", 15);
    q.kbps = EntryInt(e, "kbps", 300);
    q.akbps = EntryInt(e, "akbps", 32);
    q.audioBreakRate = 0.5;
    q.rtt = num("rtt");
    q.pktLostRate = num("lost");
    q.quality = num("quality");
    q.delay = num("delay");
    // An unknown uid sends an empty stream id.
    std::string id = StreamIdOf(uid);
    if (ply) ply->OnPlayQualityUpdate(id.c_str(), q);
  } else if (event == "publishQuality") {
    av::ZegoPublishQuality q{};
    q.fps = EntryInt(e, "fps", 15);
    q.kbps = EntryInt(e, "kbps", 128);
    q.akbps = EntryInt(e, "akbps", 32);
    q.rtt = num("rtt");
    q.pktLostRate = num("lost");
    q.quality = num("quality");
    std::string id;
    {
      std::lock_guard<std::mutex> lock(lock_);
      id = publish_stream_;
    }
    if (pub) pub->OnPublishQualityUpdate(id.c_str(), q);
  } else if (event == "playState") {
    std::string id = StreamIdOf(uid);
    {
      std::lock_guard<std::mutex> lock(lock_);
      // Whatever the state (1 without "state"), the stream stops being played, so its pictures
      // stop unless the remote has renderUnplayed.
      playing_.erase(id);
    }
    if (ply) ply->OnPlayStateUpdate(num("state", 1), id.c_str());
  } else if (event == "kickOut") {
    if (r) r->OnKickOut(num("reason"), room_arg);
  } else if (event == "disconnect") {
    if (r) r->OnDisconnect(num("error"), room_arg);
  } else if (event == "reconnect") {
    if (r) r->OnReconnect(num("error"), room_arg);
  } else if (event == "tempBroken") {
    if (r) r->OnTempBroken(num("error"), room_arg);
  } else if (event == "extraInfo") {
    // Only the count is passed, with a null stream list.
    if (r) r->OnStreamExtraInfoUpdated(nullptr, static_cast<unsigned>(num("count")), room_arg);
  } else if (event == "customCommand") {
    if (r) r->OnCustomCommand(num("error"), num("seq"), room_arg);
  } else if (event == "recvCustomCommand") {
    if (r) r->OnRecvCustomCommand("u1", "n1", "hello", room_arg);
  } else if (event == "audioVolume") {
    if (dev)
      dev->OnAudioVolumeChanged(static_cast<av::AudioDeviceType>(num("type")), "dev-1", av::Volume_Simple,
                                static_cast<unsigned>(num("volume")), EntryBool(e, "muted", false));
  } else if (event == "deviceError") {
    if (dev) dev->OnDeviceError("Cam One", num("error"));
  } else if (event == "joinLiveRequest") {
    if (pub) pub->OnJoinLiveRequest(num("seq"), "u1", "n1", room_arg);
  } else if (event == "inviteJoinLiveResponse") {
    if (pub) pub->OnInviteJoinLiveResponse(num("result"), "u1", "n1", num("seq"));
  } else if (event == "endJoinLive") {
    if (pub) pub->OnEndJoinLive(num("result"), num("seq"), room_arg);
  } else if (event == "captureSize") {
    // With "index" the indexed capture's size changes; without it the main capture's size changes.
    if (pub && e.contains("index"))
      pub->OnCaptureVideoSizeChanged(num("index"), num("width"), num("height"));
    else if (pub)
      pub->OnMainCaptureVideoSizeChanged(num("width"), num("height"));
  } else if (event == "joinLiveResponse") {
    if (ply) ply->OnJoinLiveResponse(num("result"), "u1", "n1", num("seq"));
  } else if (event == "recvEndJoinLive") {
    if (ply) ply->OnRecvEndJoinLiveCommand("u1", "n1", room_arg);
  } else if (event == "inviteJoinLiveRequest") {
    if (ply) ply->OnInviteJoinLiveRequest(num("seq"), "u1", "n1", room_arg);
  } else {
    journal_.Note("unknownEvent", e);
  }
}

void ZegoStandIn::OnDeviceEvent(const json& e) {
  DeviceKind kind;
  std::string id = EntryText(e, "id", "");
  // An entry Apply rejects is noted as unknown, and Apply may rewrite the id.
  if (!devices_.Apply(e, &kind, &id)) return journal_.Note("unknownEvent", e);
  av::DeviceInfo info{};
  Put(info.szDeviceId, id);
  Put(info.szDeviceName, EntryText(e, "name", ""));
  auto state = EntryText(e, "event", "") == "deviceAdded" ? av::DeviceState_Added : av::DeviceState_Deleted;
  auto* dev = device.load();
  if (!dev) return;
  // A camera goes to the video callback; a microphone is reported as input and any other kind as
  // output.
  if (kind == DeviceKind::kCamera) {
    dev->OnVideoDeviceStateChanged(&info, state);
    return;
  }
  dev->OnAudioDeviceStateChanged(kind == DeviceKind::kMicrophone ? av::AudioDevice_Input : av::AudioDevice_Output,
                                 &info, state);
}

}  // namespace zarn::standin
