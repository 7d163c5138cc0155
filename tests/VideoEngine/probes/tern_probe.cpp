// TernMedia.dll as the vendor builds it: clang in MSVC mode from our
// description of the SDK (VideoEngine/Tern/TernMediaSdk.h). Its capture,
// player and room objects are laid out by the Windows compiler and called by
// the engine; it calls the engine's five callback interfaces through that
// compiler's tables, passing media and device records by value. It answers
// every call with success, journals it, and makes the callbacks of
// TernProbe.h when the test fires them.
#include "VideoEngine/Tern/TernMediaSdk.h"
#include "probes/ProbeControl.h"
#include "probes/ProbeJournal.h"
#include "probes/TernProbe.h"

// A vendor's header marks its functions for export; ours declares them plainly,
// so the definitions below add the mark.
#pragma clang diagnostic ignored "-Wdll-attribute-on-redeclaration"
#define EXPORT __declspec(dllexport)

namespace {

namespace sdk = TernMediaSdk;
using namespace tern_probe;

// Zero-initialised static storage: the journal starts empty and unlocked.
probe::Journal journal;

// Acquire loads pair with the release stores below, so a pointer registered on the engine's thread
// reaches Fire on the test's thread along with the writes made before it; T must be a type the
// atomic builtins accept, here pointers.
template <typename T>
T Load(T& slot) {
  return __atomic_load_n(&slot, __ATOMIC_ACQUIRE);
}
template <typename T>
void Store(T& slot, T value) {
  __atomic_store_n(&slot, value, __ATOMIC_RELEASE);
}

// Journals the call and returns 0, the success code the interfaces here answer with.
int32_t Ok(const char* function, const char* text = nullptr) {
  journal.Record(function, text);
  return 0;
}

// Media callbacks by kind (1, 2 for players; 4, 5 for the capture).
struct MediaTarget {
  // A callback and the context to pass back with it; both stay null until registered.
  sdk::IMediaCallBack* callback = nullptr;
  void* context = nullptr;
};

class Capture final : public sdk::IRtcCapture {
 public:
  // Both are read again at each capture event, so a later call replaces the pair.
  int32_t SetCaptureCallback(sdk::ICaptureCallback* callback, void* context) override {
    Store(capture_callback_, callback);
    Store(capture_context_, context);
    return Ok("IRtcCapture::SetCaptureCallback");
  }
  int32_t RegisterMediaCallback(int32_t kind, sdk::IMediaCallBack* callback, void* context) override {
    // Only the two local kinds are kept; any other kind is ignored but still journaled as a
    // success.
    if (kind == sdk::kLocalVideo || kind == sdk::kLocalAudio) {
      MediaTarget& target = kind == sdk::kLocalVideo ? video_ : audio_;
      // The context is stored before the callback, and target loads the callback first, so a
      // reader that sees a new callback also sees its context.
      Store(target.context, context);
      Store(target.callback, callback);
    }
    return Ok("IRtcCapture::RegisterMediaCallback");
  }
  void Uninit() override { Ok("IRtcCapture::Uninit"); }
  int32_t SelectMicrophone(const char* device_id) override { return Ok("IRtcCapture::SelectMicrophone", device_id); }
  int32_t SetEncodeSize(int32_t, int32_t, int32_t) override { return Ok("IRtcCapture::SetEncodeSize"); }
  int32_t SetBitrate(int32_t) override { return Ok("IRtcCapture::SetBitrate"); }
  int32_t ApplyCamera(int32_t) override { return Ok("IRtcCapture::ApplyCamera"); }
  int32_t Setup(int32_t, int32_t) override { return Ok("IRtcCapture::Setup"); }
  int32_t MuteLocalAudio(bool mute) override { return Ok("IRtcCapture::MuteLocalAudio", mute ? "true" : "false"); }
  int32_t StartCapture() override { return Ok("IRtcCapture::StartCapture"); }
  int32_t StopSend() override { return Ok("IRtcCapture::StopSend"); }
  int32_t StopCapture() override { return Ok("IRtcCapture::StopCapture"); }
  int32_t StartSend() override { return Ok("IRtcCapture::StartSend"); }
  int32_t PublishStream(const char* stream_id) override { return Ok("IRtcCapture::PublishStream", stream_id); }
  int32_t MuteLocalVideo(bool off) override { return Ok("IRtcCapture::MuteLocalVideo", off ? "true" : "false"); }
  int32_t SelectCamera(const char* device_id) override { return Ok("IRtcCapture::SelectCamera", device_id); }
  int32_t SetCaptureSize(int32_t, int32_t, int32_t) override { return Ok("IRtcCapture::SetCaptureSize"); }
  // Media the engine hands back is only journaled: as video for either video kind, as audio for
  // anything else.
  void ReturnMediaData(const sdk::MediaData& data) override {
    Ok(data.kind == sdk::kRemoteVideo || data.kind == sdk::kLocalVideo ? "IRtcCapture::ReturnMediaData:video"
                                                                       : "IRtcCapture::ReturnMediaData:audio");
  }

  sdk::ICaptureCallback* capture_callback() { return Load(capture_callback_); }
  void* capture_context() { return Load(capture_context_); }
  // Any kind other than local video reads the audio slot; Fire passes only the two local kinds,
  // and the pair is returned as loaded values.
  MediaTarget target(int32_t kind) {
    MediaTarget& t = kind == sdk::kLocalVideo ? video_ : audio_;
    return {Load(t.callback), Load(t.context)};
  }

 private:
  sdk::ICaptureCallback* capture_callback_ = nullptr;
  void* capture_context_ = nullptr;
  MediaTarget video_, audio_;
};
Capture capture;

// Each player remembers the stream it last opened and its own callbacks; Fire routes remote events
// to the one playing s-2002.
class Player final : public sdk::IRtcPlayer {
 public:
  int32_t SetPlayerCallback(sdk::IPlayerCallback* callback) override {
    Store(callback_, callback);
    return Ok("IRtcPlayer::SetPlayerCallback");
  }
  // Keeps only the two remote kinds, in the same context-first order as Capture.
  int32_t RegisterMediaCallback(int32_t kind, sdk::IMediaCallBack* callback, void* context) override {
    if (kind == sdk::kRemoteVideo || kind == sdk::kRemoteAudio) {
      MediaTarget& target = kind == sdk::kRemoteVideo ? video_ : audio_;
      Store(target.context, context);
      Store(target.callback, callback);
    }
    return Ok("IRtcPlayer::RegisterMediaCallback");
  }
  int32_t MuteRemoteAudio(bool mute) override { return Ok("IRtcPlayer::MuteRemoteAudio", mute ? "true" : "false"); }
  int32_t Setup(int32_t) override { return Ok("IRtcPlayer::Setup"); }
  int32_t Start() override { return Ok("IRtcPlayer::Start"); }
  int32_t Stop() override { return Ok("IRtcPlayer::Stop"); }
  void Uninit() override { Ok("IRtcPlayer::Uninit"); }
  int32_t Open(const char* stream_id) override {
    // The id is cut to 63 characters and zero-padded; a later Open replaces it.
    probe::CopyText(stream_, stream_id);
    return Ok("IRtcPlayer::Open", stream_id);
  }
  int32_t MuteRemoteVideo(bool mute) override { return Ok("IRtcPlayer::MuteRemoteVideo", mute ? "true" : "false"); }

  // Compares with the last opened id; PlayerOf relies on this to find the player for remote media.
  bool Plays(const char* stream_id) { return probe::Equal(stream_, stream_id); }
  sdk::IPlayerCallback* callback() { return Load(callback_); }
  MediaTarget target(int32_t kind) {
    MediaTarget& t = kind == sdk::kRemoteVideo ? video_ : audio_;
    return {Load(t.callback), Load(t.context)};
  }

 private:
  sdk::IPlayerCallback* callback_ = nullptr;
  MediaTarget video_, audio_;
  char stream_[64] = {};
};
// A fixed table: CreateRtcPlayer hands out its entries in order.
constexpr int kPlayers = 4;
Player players[kPlayers];
// Counts creation calls, including those past kPlayers; zero-initialised, so the first call gets
// players[0].
int players_made;

class Room final : public sdk::IRoom {
 public:
  // Context first, callback second, and Fire reads the callback first, so a new callback comes
  // with its context.
  int32_t SetRoomCallback(sdk::IRoomCallBack* callback, void* context) override {
    Store(context_, context);
    Store(callback_, callback);
    return Ok("IRoom::SetRoomCallback");
  }
  void Uninit() override { Ok("IRoom::Uninit"); }
  // The room's answers come at once: the engine posts them to its task thread.
  int32_t Join() override {
    Ok("IRoom::Join");
    // The answer runs on the caller's thread before Join returns; with no callback set, Join is
    // only journaled.
    if (sdk::IRoomCallBack* cb = callback()) cb->OnJoinRoom(sdk::kRoomOk, context());
    return 0;
  }
  int32_t Leave() override {
    Ok("IRoom::Leave");
    // A requested leave answers with kLeaveDone; Fire's kSelfLeave sends kLeaveDisconnected
    // instead.
    if (sdk::IRoomCallBack* cb = callback()) cb->OnSelfLeave(sdk::kLeaveDone, context());
    return 0;
  }
  sdk::IRoomCallBack* callback() { return Load(callback_); }
  void* context() { return Load(context_); }

 private:
  sdk::IRoomCallBack* callback_ = nullptr;
  void* context_ = nullptr;
};
Room room;

// Set only by SetDeviceStateCallback and read by Fire, both through the atomic helpers.
sdk::ITernDeviceStateCallback* device_callback;

// Zero-filled first; CopyText terminates id and name even when it cuts them, and flag is always 1.
sdk::DeviceInfo Device(const char* id, const char* name, int32_t type) {
  sdk::DeviceInfo info = {};
  probe::CopyText(info.id, id);
  probe::CopyText(info.name, name);
  info.flag = 1;
  info.type = type;
  return info;
}

// An I420 picture of 8 x 4, and a block of sound.
unsigned char y_plane[8 * 4];
unsigned char u_plane[4 * 2];
unsigned char v_plane[4 * 2];
short samples[160 * 2];
// Fills both the picture and the sound fields whatever the kind, so one record serves all four
// media events.
sdk::MediaData Media(int32_t kind) {
  sdk::MediaData data = {};
  data.kind = kind;
  data.format = sdk::kFormatI420;
  data.width = 8;
  data.height = 4;
  data.y = y_plane;
  data.u = u_plane;
  data.v = v_plane;
  // Strides equal the widths: rows are 8 luma and 4 chroma bytes with no padding, and 8 x 4 and 4
  // x 2 bytes fill the planes exactly.
  data.y_stride = 8;
  data.u_stride = 4;
  data.v_stride = 4;
  data.sample_rate = 16000;
  data.channels = 2;
  // 640 bytes: 160 samples for each of 2 channels at 2 bytes.
  data.audio_bytes = sizeof samples;
  data.audio = reinterpret_cast<const uint8_t*>(samples);
  data.timestamp_ms = 0x0102030405060708LL;
  data.sender = 0xA5A5A5A5u;
  return data;
}

// The first player whose opened stream matches, or null when no player has opened it.
Player* PlayerOf(const char* stream_id) {
  for (int i = 0; i < kPlayers; ++i)
    if (players[i].Plays(stream_id)) return &players[i];
  return nullptr;
}

// Returns 1 when a callback got the record, by value, with its own context; 0 when that kind has
// no callback.
int Deliver(MediaTarget target, int32_t kind) {
  if (!target.callback) return 0;
  target.callback->OnMediaData(Media(kind), target.context);
  return 1;
}

int Fire(int event) {
  sdk::IRoomCallBack* r = room.callback();
  // Looked up once per event; the player events return 0 until some player has opened s-2002.
  Player* player = PlayerOf("s-2002");
  switch (event) {
    // Room events need the room callback; without it they return 0 and call nothing.
    case kUserJoined:
      if (!r) return 0;
      r->OnUserJoined("3003", room.context());
      return 1;
    case kUserStartPublish:
      if (!r) return 0;
      r->OnUserStartPublish("2002", "s-2002", room.context());
      return 1;
    // Remote media go to the callbacks registered on the player of s-2002, not on the capture.
    case kRemoteVideo: return player ? Deliver(player->target(sdk::kRemoteVideo), sdk::kRemoteVideo) : 0;
    case kRemoteAudio: return player ? Deliver(player->target(sdk::kRemoteAudio), sdk::kRemoteAudio) : 0;
    case kLocalVideo: return Deliver(capture.target(sdk::kLocalVideo), sdk::kLocalVideo);
    case kLocalAudio: return Deliver(capture.target(sdk::kLocalAudio), sdk::kLocalAudio);
    case kCaptureEvent: {
      sdk::ICaptureCallback* cb = capture.capture_callback();
      if (!cb) return 0;
      // The capture callback gets the capture's own context, loaded separately from the callback.
      cb->OnCaptureEvent(sdk::kCaptureCameraOpenFailed, 64, 65, capture.capture_context());
      return 1;
    }
    case kPlayError:
      if (!player || !player->callback()) return 0;
      // The player object the engine got from CreateRtcPlayer is passed back as the source of the
      // error.
      player->callback()->OnPlayError(player, 61);
      return 1;
    case kPlayStatus:
      if (!player || !player->callback()) return 0;
      player->callback()->OnPlayStatus(player, 62, 63);
      return 1;
    case kUserCameraState:
      if (!r) return 0;
      // This callback is called with no context argument.
      r->OnUserCameraState("2002", true);
      return 1;
    case kDeviceState: {
      sdk::ITernDeviceStateCallback* cb = Load(device_callback);
      if (!cb) return 0;
      // The device record goes by value, and its id and name differ from the camera that
      // GetCameraDevice lists.
      cb->OnDeviceState(Device("cam-9", "Cam Nine", sdk::kCamera), sdk::kDeviceRemoved);
      return 1;
    }
    case kUserStopPublish:
      if (!r) return 0;
      r->OnUserStopPublish("2002", "s-2002", room.context());
      return 1;
    case kUserLeft:
      if (!r) return 0;
      r->OnUserLeft("3003", room.context());
      return 1;
    case kSelfLeave:
      if (!r) return 0;
      r->OnSelfLeave(sdk::kLeaveDisconnected, room.context());
      return 1;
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
}

// ---- the SDK's global functions ------------------------------------------------

EXPORT int32_t sdk::InitMediaSdk() { return Ok("InitMediaSdk"); }
EXPORT void sdk::UnInitMediaSdk() { Ok("UnInitMediaSdk"); }
EXPORT int32_t sdk::SetMediaSdkLogPath(const char* path) { return Ok("SetMediaSdkLogPath", path); }
EXPORT int32_t sdk::SetAppId(const char* app_id) { return Ok("SetAppId", app_id); }
EXPORT int32_t sdk::SetAGCEnable(bool enable) { return Ok("SetAGCEnable", enable ? "true" : "false"); }
// Every call returns the same static capture, with its earlier registrations still in place.
EXPORT sdk::IRtcCapture* sdk::CreateRtcCapture() {
  Ok("CreateRtcCapture");
  return &capture;
}
EXPORT sdk::IRtcPlayer* sdk::CreateRtcPlayer(HWND, int32_t, int32_t, int32_t, int32_t) {
  Ok("CreateRtcPlayer");
  // The counter grows on every call, so the first four calls get players[0] to players[3] and the
  // fifth and later get null.
  int n = __atomic_fetch_add(&players_made, 1, __ATOMIC_ACQ_REL);
  return n < kPlayers ? &players[n] : nullptr;
}
EXPORT sdk::IRoom* sdk::CreateRoom() {
  Ok("CreateRoom");
  return &room;
}
// A null callback clears the slot, after which kDeviceState returns 0.
EXPORT int32_t sdk::SetDeviceStateCallback(ITernDeviceStateCallback* callback) {
  Store(device_callback, callback);
  return Ok("SetDeviceStateCallback");
}
EXPORT int32_t sdk::SetSpeakerDevice(const char* device_id) { return Ok("SetSpeakerDevice", device_id); }
EXPORT int32_t sdk::SetConfId(const char* room_id) { return Ok("SetConfId", room_id); }
EXPORT int32_t sdk::SetUserId(const char* user_id) { return Ok("SetUserId", user_id); }
EXPORT int32_t sdk::SetUserName(const char* user_name) { return Ok("SetUserName", user_name); }
// The device counts are fixed at 1 and not journaled.
EXPORT int32_t sdk::GetCameraDeviceCount() { return 1; }
EXPORT int32_t sdk::GetMicrophoneCount() { return 1; }
EXPORT int32_t sdk::GetSpeakerDeviceCount() { return 1; }
// Only index 0 exists; any other index returns false and leaves device untouched.
EXPORT bool sdk::GetCameraDevice(int32_t index, DeviceInfo* device) {
  if (index != 0) return false;
  *device = Device("cam-1", "Probe Cam", kCamera);
  return true;
}
EXPORT bool sdk::GetMicrophone(int32_t index, DeviceInfo* device) {
  if (index != 0) return false;
  *device = Device("mic-1", "Probe Mic", kMicrophone);
  return true;
}
EXPORT bool sdk::GetSpeakerDevice(int32_t index, DeviceInfo* device) {
  if (index != 0) return false;
  *device = Device("spk-1", "Probe Speaker", kSpeaker);
  return true;
}
