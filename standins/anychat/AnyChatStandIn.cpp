#include "standins/anychat/AnyChatStandIn.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace zarn::standin {

using nlohmann::json;

namespace {

constexpr DWORD kErrNotInitialized = 2;
constexpr DWORD kErrInvalidArgument = 21;
constexpr DWORD kErrNotLoggedIn = 205;
constexpr DWORD kErrNoUser = 208;
constexpr DWORD kErrNoDevice = 300;
constexpr int64_t kDefaultConnectDelayMs = 20;
constexpr int64_t kDefaultLoginDelayMs = 20;
constexpr int64_t kDefaultEnterDelayMs = 30;
constexpr DWORD kDefaultOwnUid = 5001;

thread_local bool t_in_media = false;

int64_t UnixMsNow() {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  const uint64_t ticks = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  return static_cast<int64_t>((ticks - 116444736000000000ULL) / 10000);
}

json Text(const char* text) { return text ? json(text) : json(nullptr); }

uint8_t Clamp(int v) { return static_cast<uint8_t>(std::min(255, std::max(0, v))); }

// I420 (BT.601 studio range) to 24-bit B,G,R rows, bottom row first, as in a DIB.
std::vector<uint8_t> ToBgrDib(const SentPicture& p, int* stride_out) {
  const I420Image& im = *p.image;
  const int stride = (im.width * 3 + 3) / 4 * 4;
  std::vector<uint8_t> out(static_cast<size_t>(stride) * im.height);
  for (int row = 0; row < im.height; ++row) {
    uint8_t* dst = &out[static_cast<size_t>(im.height - 1 - row) * stride];
    for (int x = 0; x < im.width; ++x) {
      int c = im.y[row * im.y_stride + x] - 16;
      int d = im.u[(row / 2) * im.uv_stride + x / 2] - 128;
      int e = im.v[(row / 2) * im.uv_stride + x / 2] - 128;
      dst[x * 3 + 0] = Clamp((298 * c + 516 * d + 128) >> 8);
      dst[x * 3 + 1] = Clamp((298 * c - 100 * d - 208 * e + 128) >> 8);
      dst[x * 3 + 2] = Clamp((298 * c + 409 * e + 128) >> 8);
    }
  }
  *stride_out = stride;
  return out;
}

BITMAPINFOHEADER DibHeader(int width, int height, int bits, DWORD size) {
  BITMAPINFOHEADER h{};
  h.biSize = sizeof(h);
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = static_cast<WORD>(bits);
  h.biCompression = BI_RGB;
  h.biSizeImage = size;
  return h;
}

WAVEFORMATEX PcmFormat(int channels, int rate, int block_align) {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = static_cast<WORD>(channels);
  f.nSamplesPerSec = static_cast<DWORD>(rate);
  f.nBlockAlign = static_cast<WORD>(block_align);
  f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
  f.wBitsPerSample = 16;
  return f;
}

}  // namespace

AnyChatStandIn& AnyChatStandIn::Get() {
  // Lives as long as the process: the DLL's exports may be called until it unloads.
  static AnyChatStandIn* instance = new AnyChatStandIn();
  return *instance;
}

AnyChatStandIn::AnyChatStandIn() : scenario_(Scenario::FromEnvironment()), devices_(scenario_.devices()) {
  const json& doc = scenario_.doc();
  user_states_ = doc.contains("userStates") && doc["userStates"].is_object() ? doc["userStates"] : json::object();
  journal_.Note("created", {{"scenario", scenario_.error().empty() ? "ok" : scenario_.error()}});
}

DWORD AnyChatStandIn::Answer(const char* call, const json& args, DWORD result) {
  const json& calls = scenario_.doc().contains("calls") ? scenario_.doc()["calls"] : json();
  if (calls.is_object() && calls.contains(call)) {
    const json& c = calls[call];
    Reaction r = scenario_.ReactionFor(call);
    int64_t times = EntryInt(c, "failTimes", -1);
    bool applies = true;
    if (times >= 0) {
      std::lock_guard<std::mutex> lock(lock_);
      applies = fail_counts_[call]++ < times;
    }
    if (r.delay_ms > 0) Sleep(static_cast<DWORD>(r.delay_ms));
    if (applies && r.result != 0) result = static_cast<DWORD>(r.result);
  }
  if (!t_in_media) journal_.Call(call, args, result);
  return result;
}

std::shared_ptr<Timeline> AnyChatStandIn::Events() {
  std::lock_guard<std::mutex> lock(events_lock_);
  return events_;
}

void AnyChatStandIn::Post(int64_t delay_ms, Timeline::Task task, int tag) {
  if (std::shared_ptr<Timeline> events = Events()) events->Post(delay_ms, std::move(task), tag);
}

void AnyChatStandIn::Notify(DWORD message, DWORD wparam, DWORD lparam) {
  journal_.Callback("notify", {{"id", message}, {"wParam", wparam}, {"lParam", lparam}});
  if (BRAC_NotifyMessage_CallBack callback = notify_.load()) callback(message, wparam, lparam, notify_user_.load());
}

DWORD AnyChatStandIn::InitSdk(HWND window, DWORD flags) {
  DWORD result = Answer("BRAC_InitSDK", {{"window", window != nullptr}, {"flags", flags}}, 0);
  if (result != 0 || initialized_.exchange(true)) return result;
  {
    std::lock_guard<std::mutex> lock(events_lock_);
    events_ = std::make_shared<Timeline>("events");
    events_->Start();
  }
  StartMedia();
  Schedule(TimelineEntry::kAfterStart, kStartTag);
  return result;
}

void AnyChatStandIn::StartMedia() {
  media_ = std::make_unique<MediaPump>(scenario_.media(), users_, journal_);
  MediaPump::Sinks sinks;
  sinks.sending = [this] { return in_room_.load(); };
  sinks.capturing = [this] { return camera_on_ && !camera_failed_ && !devices_.Current(DeviceKind::kCamera).empty(); };
  auto picture = [this](DWORD uid, const SentPicture& p) {
    int stride = 0;
    std::vector<uint8_t> dib = ToBgrDib(p, &stride);
    BITMAPINFOHEADER h = DibHeader(p.image->width, p.image->height, 24, static_cast<DWORD>(dib.size()));
    std::lock_guard<std::mutex> lock(media_callbacks_lock_);
    t_in_media = true;
    if (video_) video_(uid, dib.data(), static_cast<DWORD>(dib.size()), h, GetTickCount(), video_user_);
    t_in_media = false;
  };
  sinks.captured = [this, picture](const SentPicture& p) { picture(own_uid_.load(), p); };
  sinks.received = [picture](uint32_t uid, const SentPicture& p) { picture(uid, p); };
  sinks.mixed = [this](const int16_t*, int count, int channels, int rate) {
    // Each remote user's own tone, as a block of that user.
    for (const RemoteUser& u : users_.Snapshot()) {
      if (!u.audio || u.audio_refused) continue;
      std::unique_ptr<ToneMixer>& tone = tones_[u.uid];
      if (!tone) {
        tone = std::make_unique<ToneMixer>(rate, channels);
        // On the wall clock, which is what a recording's start time is on too.
        journal_.Note("firstAudio", {{"uid", u.uid}, {"unixMs", UnixMsNow()}});
      }
      std::vector<int16_t> block(static_cast<size_t>(count) * channels);
      tone->Mix({static_cast<uint16_t>(u.uid & 0xffff)}, count, block.data());
      WAVEFORMATEX f = PcmFormat(channels, rate, channels * 2);
      std::lock_guard<std::mutex> lock(media_callbacks_lock_);
      t_in_media = true;
      if (audio_) audio_(u.uid, block.data(), static_cast<DWORD>(block.size() * 2), f, audio_user_);
      t_in_media = false;
    }
  };
  media_->Start(std::move(sinks));
}

DWORD AnyChatStandIn::ActiveCallLog(BOOL active) {
  return Answer("BRAC_ActiveCallLog", {{"active", active != FALSE}}, 0);
}

DWORD AnyChatStandIn::SetSdkOption(int option, const char* value, int length) {
  json args = {{"option", option}, {"length", length}};
  DWORD result = value && length >= 0 ? 0 : kErrInvalidArgument;
  if (result == 0) {
    if (option == BRAC_SO_CORESDK_PATH || option == BRAC_SO_CLOUD_APPGUID) {
      std::string text(value, static_cast<size_t>(length));
      // The application GUID is a deployment secret: only its length is kept.
      if (option == BRAC_SO_CORESDK_PATH) args["text"] = text;
      if (option == BRAC_SO_CORESDK_PATH && !log_.SetPath(text + "BRAnyChatCore.log")) result = kErrInvalidArgument;
    } else if (length == 4) {
      int32_t number = 0;
      memcpy(&number, value, 4);
      args["value"] = number;
    } else {
      result = kErrInvalidArgument;
    }
  }
  result = Answer("BRAC_SetSDKOption", args, result);
  if (result == 0) Log("option " + std::to_string(option));
  return result;
}

DWORD AnyChatStandIn::SetCallBack(DWORD kind, BRAC_NotifyMessage_CallBack callback, void* user) {
  DWORD result = Answer("BRAC_SetCallBack", {{"kind", kind}, {"set", callback != nullptr}},
                        kind == kBracNotifyMessage ? 0 : kErrInvalidArgument);
  if (result != 0) return result;
  notify_user_ = user;
  notify_ = callback;
  return result;
}

DWORD AnyChatStandIn::SetVideoCallBack(DWORD format, BRAC_VideoDataEx_CallBack callback, void* user) {
  DWORD result = Answer("BRAC_SetVideoDataExCallBack", {{"format", format}, {"set", callback != nullptr}},
                        format == kBracPictureFormatRgb ? 0 : kErrInvalidArgument);
  if (result != 0) return result;
  std::lock_guard<std::mutex> lock(media_callbacks_lock_);
  video_ = callback;
  video_user_ = user;
  return result;
}

DWORD AnyChatStandIn::SetAudioCallBack(BRAC_AudioData_CallBack callback, void* user) {
  DWORD result = Answer("BRAC_SetAudioDataCallBack", {{"set", callback != nullptr}}, 0);
  if (result != 0) return result;
  std::lock_guard<std::mutex> lock(media_callbacks_lock_);
  audio_ = callback;
  audio_user_ = user;
  return result;
}

DWORD AnyChatStandIn::AudioSetVolume(DWORD device, DWORD volume) {
  return Answer("BRAC_AudioSetVolume", {{"device", device}, {"volume", volume}},
                volume <= 100 && device <= kBracAudioDeviceWaveOut ? 0 : kErrInvalidArgument);
}

DWORD AnyChatStandIn::Connect(const char* host, DWORD port) {
  DWORD result = Answer("BRAC_Connect", {{"host", Text(host)}, {"port", port}},
                        !initialized_ ? kErrNotInitialized
                        : host        ? 0
                                      : kErrInvalidArgument);
  if (result != 0) return result;
  const json& c = scenario_.doc().contains("connect") ? scenario_.doc()["connect"] : json();
  if (EntryBool(c, "never", false)) return result;
  bool connected = EntryBool(c, "connected", true);
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (connects_++ < EntryInt(c, "failTimes", 0)) connected = false;
  }
  Post(EntryInt(c, "delayMs", kDefaultConnectDelayMs),
       [this, connected] { Notify(kBracMsgConnect, connected ? 1 : 0, 0); });
  return result;
}

DWORD AnyChatStandIn::Login(const char* name, const json& args, const char* call) {
  DWORD result = Answer(call, args, !initialized_ ? kErrNotInitialized : name && *name ? 0 : kErrInvalidArgument);
  if (result != 0) return result;
  const json& l = scenario_.doc().contains("login") ? scenario_.doc()["login"] : json();
  DWORD uid = static_cast<DWORD>(EntryInt(l, "uid", kDefaultOwnUid));
  DWORD error = static_cast<DWORD>(EntryInt(l, "error", 0));
  if (error == 0) {
    std::lock_guard<std::mutex> lock(lock_);
    login_name_ = name;
    logged_in_ = true;
    names_[uid] = name;
    own_uid_ = uid;
  }
  Log(std::string("login ") + name);
  if (EntryBool(l, "never", false)) return result;
  Post(EntryInt(l, "delayMs", kDefaultLoginDelayMs), [this, uid, error] { Notify(kBracMsgLogin, uid, error); });
  return result;
}

DWORD AnyChatStandIn::Logout() {
  {
    std::lock_guard<std::mutex> lock(lock_);
    logged_in_ = false;
  }
  return Answer("BRAC_Logout", json::object(), 0);
}

DWORD AnyChatStandIn::EnterRoom(DWORD room, const json& args, const char* call) {
  bool logged_in;
  {
    std::lock_guard<std::mutex> lock(lock_);
    logged_in = logged_in_;
  }
  DWORD result = Answer(call, args, !initialized_ ? kErrNotInitialized : logged_in ? 0 : kErrNotLoggedIn);
  if (result != 0) return result;
  const json& e = scenario_.doc().contains("enter") ? scenario_.doc()["enter"] : json();
  DWORD error = static_cast<DWORD>(EntryInt(e, "error", 0));
  DWORD reported = room;
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (e.is_object() && e.contains("room") && !room_override_used_) {
      reported = static_cast<DWORD>(EntryInt(e, "room", room));
      room_override_used_ = true;
    }
  }
  Log("enter room " + std::to_string(room));
  if (EntryBool(e, "never", false)) return result;
  Post(
      EntryInt(e, "delayMs", kDefaultEnterDelayMs),
      [this, reported, error] {
        if (error == 0) {
          in_room_ = true;
          const json& present = scenario_.doc().contains("present") ? scenario_.doc()["present"] : json::array();
          for (const json& p : present) {
            json entry = p;
            entry["event"] = "userJoined";
            RemoteUser user;
            if (users_.Apply(entry, scenario_.media(), &user) == RemoteUsers::kJoined) {
              std::lock_guard<std::mutex> lock(lock_);
              names_[user.uid] = EntryText(p, "name", std::to_string(user.uid) + "_pc");
            }
          }
        }
        Notify(kBracMsgEnterRoom, reported, error);
        if (error != 0) return;
        Notify(kBracMsgOnlineUser, static_cast<DWORD>(users_.Snapshot().size()), reported);
        Schedule(TimelineEntry::kAfterJoin, kRoomTag);
      },
      kRoomTag);
  return result;
}

DWORD AnyChatStandIn::LeaveRoom(DWORD room) {
  DWORD result = Answer("BRAC_LeaveRoom", {{"room", static_cast<int64_t>(static_cast<int32_t>(room))}},
                        initialized_ ? 0 : kErrNotInitialized);
  if (result != 0) return result;
  if (std::shared_ptr<Timeline> events = Events()) events->Cancel(kRoomTag);
  in_room_ = false;
  users_.Clear();
  Log("leave room");
  return result;
}

DWORD AnyChatStandIn::SpeakControl(DWORD user, BOOL open) {
  const int64_t shown = user == kBracOwnUser ? -1 : static_cast<int64_t>(user);
  DWORD result = Answer("BRAC_UserSpeakControl", {{"user", shown}, {"open", open != FALSE}},
                        initialized_ ? 0 : kErrNotInitialized);
  if (result != 0) return result;
  if (user == kBracOwnUser)
    speak_on_ = open != FALSE;
  else
    users_.RefuseAudio(user, open == FALSE);
  return result;
}

DWORD AnyChatStandIn::CameraControl(DWORD user, BOOL open) {
  const int64_t shown = user == kBracOwnUser ? -1 : static_cast<int64_t>(user);
  DWORD result = Answer("BRAC_UserCameraControl", {{"user", shown}, {"open", open != FALSE}},
                        initialized_ ? 0 : kErrNotInitialized);
  if (result != 0) return result;
  if (user != kBracOwnUser) {
    users_.RefuseVideo(user, open == FALSE);
    return result;
  }
  camera_on_ = open != FALSE;
  if (open) camera_failed_ = false;
  const DWORD own = own_uid_.load();
  const DWORD status = open ? kBracVideoOpened : kBracVideoClosed;
  Post(5, [this, own, status] { Notify(kBracMsgVideoStatus, own, status); });
  return result;
}

DWORD AnyChatStandIn::GetOnlineUser(DWORD* ids, DWORD* count) {
  if (!count) return Answer("BRAC_GetOnlineUser", json::object(), kErrInvalidArgument);
  std::vector<RemoteUser> users = in_room_ ? users_.Snapshot() : std::vector<RemoteUser>();
  json listed = json::array();
  if (ids) {
    DWORD n = std::min<DWORD>(*count, static_cast<DWORD>(users.size()));
    for (DWORD i = 0; i < n; ++i) {
      ids[i] = users[i].uid;
      listed.push_back(users[i].uid);
    }
    *count = n;
  } else {
    *count = static_cast<DWORD>(users.size());
  }
  return Answer("BRAC_GetOnlineUser", {{"ids", listed}, {"count", *count}}, 0);
}

std::string AnyChatStandIn::NameOf(DWORD user) {
  std::lock_guard<std::mutex> lock(lock_);
  auto it = names_.find(Own(user));
  if (it != names_.end()) return it->second;
  if (users_.Has(user)) return std::to_string(user) + "_pc";
  return std::string();
}

DWORD AnyChatStandIn::GetUserName(DWORD user, char* buffer, DWORD length) {
  std::string name = NameOf(user);
  DWORD result = !buffer || length == 0 ? kErrInvalidArgument : name.empty() ? kErrNoUser : 0;
  if (result == 0) {
    size_t n = std::min<size_t>(name.size(), length - 1);
    memcpy(buffer, name.data(), n);
    buffer[n] = '\0';
  }
  return Answer("BRAC_GetUserName", {{"user", user}, {"name", name}}, result);
}

DWORD AnyChatStandIn::QueryUserState(DWORD user, int info, char* value, int length) {
  if (!value || length != 4 || !initialized_)
    return Answer("BRAC_QueryUserState", {{"user", user}, {"info", info}},
                  initialized_ ? kErrInvalidArgument : kErrNotInitialized);
  const DWORD uid = Own(user);
  int32_t answer = 0;
  {
    std::lock_guard<std::mutex> lock(lock_);
    const std::string key = std::to_string(uid);
    if (user_states_.contains(key))
      answer = static_cast<int32_t>(EntryInt(user_states_[key], std::to_string(info).c_str(), 0));
  }
  if (info == kBracUserInfoCameraState && uid == own_uid_) answer = camera_on_ ? 2 : 0;
  if (info == kBracUserInfoSpeakState && uid == own_uid_) answer = speak_on_ ? 1 : 0;
  memcpy(value, &answer, 4);
  return Answer("BRAC_QueryUserState", {{"user", uid}, {"info", info}, {"value", answer}}, 0);
}

DWORD AnyChatStandIn::GetState(DWORD user, DWORD* state, bool camera) {
  const char* call = camera ? "BRAC_GetCameraState" : "BRAC_GetSpeakState";
  if (!state) return Answer(call, {{"user", user}}, kErrInvalidArgument);
  if (user == kBracOwnUser)
    *state = camera ? (camera_on_ ? 2 : 0) : (speak_on_ ? 1 : 0);
  else
    *state = users_.Has(user) ? 1 : 0;
  return Answer(call, {{"user", Own(user)}, {"state", *state}}, 0);
}

std::string AnyChatStandIn::DeviceText(DeviceKind kind, const std::string& id) {
  std::vector<Device> list = devices_.List(kind);
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].id == id) return std::to_string(i) + "-" + list[i].name;
  return std::string();
}

DWORD AnyChatStandIn::Enumerate(DeviceKind kind, char** names, DWORD* count, const char* call) {
  if (!names || !count) return Answer(call, json::object(), kErrInvalidArgument);
  std::vector<Device> list = devices_.List(kind);
  json texts = json::array();
  DWORD n = std::min<DWORD>(*count, static_cast<DWORD>(list.size()));
  for (DWORD i = 0; i < n; ++i) {
    std::string text = std::to_string(i) + "-" + list[i].name;
    HGLOBAL memory = GlobalAlloc(GMEM_FIXED, text.size() + 1);
    if (!memory) break;
    memcpy(memory, text.c_str(), text.size() + 1);
    names[i] = static_cast<char*>(memory);
    texts.push_back(text);
  }
  *count = static_cast<DWORD>(texts.size());
  return Answer(call, {{"texts", texts}}, 0);
}

DWORD AnyChatStandIn::Select(DeviceKind kind, const char* text, const char* call) {
  DWORD result = kErrNoDevice;
  if (text) {
    for (const Device& d : devices_.List(kind))
      if (DeviceText(kind, d.id) == text && devices_.Select(kind, d.id)) result = 0;
  }
  return Answer(call, {{"text", Text(text)}}, result);
}

DWORD AnyChatStandIn::Current(DeviceKind kind, char* buffer, DWORD length, const char* call) {
  if (!buffer || length == 0) return Answer(call, json::object(), kErrInvalidArgument);
  std::string text = DeviceText(kind, devices_.Current(kind));
  DWORD result = text.empty() ? kErrNoDevice : 0;
  size_t n = std::min<size_t>(text.size(), length - 1);
  memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return Answer(call, {{"text", text}}, result);
}

DWORD AnyChatStandIn::Release() {
  // Released from here on, however long the release itself takes.
  initialized_ = false;
  journal_.Note("releasing", json::object());
  DWORD result = Answer("BRAC_Release", json::object(), 0);
  // Media first, so no picture arrives once the callbacks are gone; then the
  // events. Both threads are joined: nothing calls back after this returns.
  if (media_) media_->Stop();
  std::shared_ptr<Timeline> events;
  {
    std::lock_guard<std::mutex> lock(events_lock_);
    events.swap(events_);
  }
  if (events) events->Stop();
  notify_ = nullptr;
  Log("released");
  return result;
}

void AnyChatStandIn::Schedule(TimelineEntry::Anchor anchor, int tag) {
  for (const TimelineEntry& entry : scenario_.timeline()) {
    if (entry.anchor != anchor) continue;
    for (int i = 0; i < entry.repeat; ++i) {
      json args = entry.args;
      Post(
          entry.at_ms + i * entry.every_ms, [this, args] { OnEvent(args); }, tag);
    }
  }
}

void AnyChatStandIn::OnEvent(const json& e) {
  const std::string event = EntryText(e, "event", "");
  const DWORD uid = static_cast<DWORD>(EntryInt(e, "uid", 0));
  RemoteUser user;
  switch (users_.Apply(e, scenario_.media(), &user)) {
    case RemoteUsers::kJoined: {
      {
        std::lock_guard<std::mutex> lock(lock_);
        names_[user.uid] = EntryText(e, "name", std::to_string(user.uid) + "_pc");
      }
      Notify(kBracMsgUserJoinLeave, user.uid, 1);
      return;
    }
    case RemoteUsers::kLeft: {
      // Like the service, the SDK forgets the name of a user who has left.
      {
        std::lock_guard<std::mutex> lock(lock_);
        names_.erase(user.uid);
      }
      Notify(kBracMsgUserJoinLeave, user.uid, 0);
      return;
    }
    case RemoteUsers::kPublished: return;
    case RemoteUsers::kNone: break;
  }
  if (event == "linkClose") {
    Notify(kBracMsgLinkClose, 0, 0);
  } else if (event == "notify") {
    Notify(static_cast<DWORD>(EntryInt(e, "id", 0)), static_cast<DWORD>(EntryInt(e, "wParam", 0)),
           static_cast<DWORD>(EntryInt(e, "lParam", 0)));
  } else if (event == "cameraFailed") {
    camera_failed_ = true;
    Notify(kBracMsgVideoStatus, own_uid_.load(), kBracVideoFailed);
  } else if (event == "userState") {
    std::lock_guard<std::mutex> lock(lock_);
    json& state = user_states_[std::to_string(uid)];
    if (e.contains("values") && e["values"].is_object())
      for (auto it = e["values"].begin(); it != e["values"].end(); ++it) state[it.key()] = it.value();
  } else if (event == "badPicture") {
    const int width = static_cast<int>(EntryInt(e, "width", 320)),
              height = static_cast<int>(EntryInt(e, "height", 240));
    const int bits = static_cast<int>(EntryInt(e, "bits", 24));
    std::vector<uint8_t> pixels(static_cast<size_t>(EntryInt(e, "size", 16)), 0x80);
    BITMAPINFOHEADER h = DibHeader(width, height, bits, static_cast<DWORD>(pixels.size()));
    journal_.Note("badPicture", e);
    std::lock_guard<std::mutex> lock(media_callbacks_lock_);
    if (video_) video_(uid, pixels.data(), static_cast<DWORD>(pixels.size()), h, GetTickCount(), video_user_);
  } else if (event == "badAudio") {
    const int channels = static_cast<int>(EntryInt(e, "channels", 1));
    std::vector<uint8_t> pcm(static_cast<size_t>(EntryInt(e, "bytes", 320)), 0);
    WAVEFORMATEX f = PcmFormat(channels, scenario_.media().sample_rate, static_cast<int>(EntryInt(e, "blockAlign", 0)));
    journal_.Note("badAudio", e);
    std::lock_guard<std::mutex> lock(media_callbacks_lock_);
    if (audio_) audio_(uid, pcm.data(), static_cast<DWORD>(pcm.size()), f, audio_user_);
  } else {
    journal_.Note("unknownEvent", e);
  }
}

}  // namespace zarn::standin
