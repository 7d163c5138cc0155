// TernEngine: life cycle, SDK set-up and release, join, the own push, the
// player pool and the SDK's callbacks.
#include "VideoEngine/Tern/TernEngine.h"

#include <atomic>

#include "Messages/VideoAckMessage.h"
#include "ServiceUtil/JsonAccess.h"
#include "ServiceUtil/TextConvert.h"
#include "Util/AppFolders.h"
#include "Util/LogLine.h"
#include "Util/MessageSender.h"
#include "VideoEngine/AppId.h"
#include "VideoEngine/CaptureReleasedEvent.h"
#include "VideoEngine/Common/I420UserFrame.h"
#include "VideoEngine/RoomContext.h"
#include "VideoRender/SplendidMgr.h"

namespace zarn {

namespace sdk = TernMediaSdk;

namespace {

// These are the ack status codes sent to the host when the own camera (202) or the own microphone
// (203) cannot be opened or is lost. Each code goes out with the matching text below.
constexpr uint32_t kAckCameraFailed = 202;
constexpr uint32_t kAckMicFailed = 203;
constexpr const char* kCameraFailedText = "tern open camera failed!";
constexpr const char* kMicFailedText = "tern open mic failed!";
// Both values are passed unchanged to Setup: the mode goes to the capture and to every player, and
// 80 is the capture's second argument.
constexpr int kSetupMode = 0;
constexpr int kSetupQuality = 80;
// cbUserStopPublish compares these with CRoomContext::GetUserType. Only users of these two types
// have their pull stopped when they stop publishing.
constexpr int kUserTypeTeacher = 1;
constexpr int kUserTypeStudent = 2;

// A null SDK string becomes an empty one. This lets each posted lambda hold its own std::string
// instead of the SDK's pointer, since the lambda runs later on the task thread.
std::string Copy(const char* text) { return text ? text : std::string(); }

// This is the own user id as the room context holds it. It is used for the push slot and the
// stream id, and to skip the own stream among remote publishes.
std::string OwnUser() { return CRoomContext::GetInstance().GetUserId(false); }

// The user a media or capture context names: its first member. Slot ids
// change on the task thread while the SDK's threads read them.
std::mutex g_slot_ids_lock;

// push_ and every pooled slot are all PlayerSlot, so one cast serves both capture and player
// contexts. A null context gives an empty user.
std::string ContextUser(void* context) {
  if (!context) return std::string();
  std::lock_guard<std::mutex> lock(g_slot_ids_lock);
  return static_cast<TernEngine::PlayerSlot*>(context)->user_id;
}

// Every write of slot ids goes through here, under the same lock ContextUser reads with.
void SetSlotIds(TernEngine::PlayerSlot& slot, const std::string& user_id, const std::string& stream_id) {
  std::lock_guard<std::mutex> lock(g_slot_ids_lock);
  slot.user_id = user_id;
  slot.stream_id = stream_id;
}

}  // namespace

// The SDK is initialised here, before init is posted, because init configures the SDK on the task
// thread.
TernEngine::TernEngine(HWND window) : window_(window) {
  sdk::InitMediaSdk();
  Init();
}

// The task thread is shut down before the SDK is released, so the SDK release follows the engine's
// queued work.
TernEngine::~TernEngine() {
  ShutdownTaskThread();
  sdk::UnInitMediaSdk();
}

void TernEngine::Init() {
  PostTask([this] { init(); });
}

void TernEngine::Uninit() {
  PostTask([this] { uninit(); });
}

// The callback is stored at once on the caller's thread. OnCaptureEvent reports only while a
// callback is set.
void TernEngine::Start(const nlohmann::json& options, IVideoEngineCallback* callback) {
  SetCallback(callback);
  PostTask([this, options] { doStart(options); });
}

// The started flag is cleared here rather than in the posted task. This way the SDK-thread
// callbacks for media data and capture events stop forwarding before doStop has run.
void TernEngine::Stop() {
  {
    std::lock_guard<std::mutex> lock(slot_lock_);
    preferred_cameras_.clear();
  }
  started_ = false;
  // The room id belongs to the task thread: it is emptied there.
  PostTask([this] {
    room_id_.clear();
    doStop();
  });
}

// For example, user "u7" in room "r9" publishes as "s-win-u7-r9"; the same pair always gives the
// same id.
std::string TernEngine::OwnStreamId(const std::string& user_id, const std::string& room_id) {
  return "s-win-" + user_id + "-" + room_id;
}

// Samples are 16-bit, so one sample per channel takes 2 bytes. For stereo, 1920 bytes give 1920 /
// 4 = 480, and 3 bytes give 0. More than 255 channels is refused because the count is later
// narrowed to uint8_t.
uint32_t TernEngine::AudioSamples(int32_t bytes, int32_t channels) {
  if (bytes <= 0 || channels <= 0 || channels > 255) return 0;
  return static_cast<uint32_t>(bytes) / (2u * static_cast<uint32_t>(channels));
}

// This is static and only builds a message for the global sender, so SDK threads can call it as
// well as the task thread.
void TernEngine::SendVideoAck(uint32_t status, const std::string& description, const std::string& user_id) {
  VideoAckMessage ack(kEngineWord);
  ack.status = status;
  ack.decription = description;
  // Ids come from the host as UTF-8; messages are ANSI until they leave.
  ack.userId = Utf8ToAnsiString(user_id);
  CMessageSender::GetInstance().SendMessage(ack);
}

// One failure produces two reports: the ack 202 to the host, and a camera-state engine event with
// value 1.
void TernEngine::ReportCameraFailed(const std::string& user_id) {
  SendVideoAck(kAckCameraFailed, kCameraFailedText, user_id);
  ReportEngineEvent(kEventCameraState, user_id, 1);
}

// ---- life cycle (task thread) ------------------------------------------

void TernEngine::init() {
  // The SDK takes a UTF-8 path while the folder helper returns ANSI, hence the conversion. The app
  // id and AGC are set before any capture, player or room exists.
  const std::string log_path = GetLogsDir();
  sdk::SetMediaSdkLogPath(AnsiToUtf8String(log_path).c_str());
  sdk::SetAppId(LoadAppId(StoredAppId::kTernAppId).c_str());
  sdk::SetAGCEnable(true);
  ZARN_LOG(LogLevel::Info) << "Tern log path:" << log_path;

  // The capture and room are created only when missing. hand_back_ mirrors capture_ so that
  // OnMediaData on SDK threads can read it.
  if (!capture_) capture_ = sdk::CreateRtcCapture();
  hand_back_ = capture_;
  {
    std::lock_guard<std::mutex> lock(slot_lock_);
    // The pool starts with kInitialPlayers (2) players, and StartPull adds more when all of them
    // are busy.
    for (int i = 0; i < kInitialPlayers; ++i) {
      auto slot = std::make_unique<PlayerSlot>();
      slot->player = sdk::CreateRtcPlayer(nullptr, 0, 0, kCaptureWidth, kCaptureHeight);
      slots_.push_back(std::move(slot));
    }
  }
  if (!room_) room_ = sdk::CreateRoom();
  sdk::SetDeviceStateCallback(this);

  ZARN_LOG(LogLevel::Info) << "start init push rtc camera";
  // Without a capture, no device is chosen here, and Push and SelectCamera later return early on a
  // null capture_. The camera is selected without waiting, since nothing has been captured yet.
  if (capture_) {
    mic_id_ = ChooseDevice(kDeviceMic);
    SelectCamera(ChooseDevice(kDeviceCamera), false);
    capture_->Setup(kSetupMode, kSetupQuality);
    capture_->SelectMicrophone(mic_id_.c_str());
    capture_->SetCaptureSize(kCaptureWidth, kCaptureHeight, kCaptureFps);
    capture_->SetEncodeSize(kCaptureWidth, kCaptureHeight, kCaptureFps);
    capture_->SetBitrate(kBitrate);
    capture_->ApplyCamera(0);
  }

  ZARN_LOG(LogLevel::Info) << "start init pull players";
  {
    std::lock_guard<std::mutex> lock(slot_lock_);
    for (auto& slot : slots_) {
      if (!slot->player) continue;
      slot->player->SetPlayerCallback(this);
      slot->player->MuteRemoteAudio(false);
      slot->player->Setup(kSetupMode);
    }
  }
  ChooseSpeaker();
}

// The push and pulls stop before anything is released. hand_back_ is cleared before the capture is
// uninitialised, so the SDK threads stop handing media back to it.
void TernEngine::uninit() {
  doStop();
  hand_back_ = nullptr;
  if (capture_) capture_->Uninit();
  capture_ = nullptr;
  if (room_) room_->Uninit();
  room_ = nullptr;
  // Slots stay in the list with null players, so their addresses remain valid as SDK contexts.
  std::lock_guard<std::mutex> lock(slot_lock_);
  for (auto& slot : slots_) {
    if (slot->player) slot->player->Uninit();
    slot->player = nullptr;
  }
}

// This runs on the task thread, where room_id_ belongs. A videoDevices array replaces the
// preferred camera names and drops non-string entries; without one, the earlier names are kept.
void TernEngine::doStart(const nlohmann::json& options) {
  started_ = true;
  room_id_ = JsonGetString(options, "roomId", "");
  auto devices = options.find("videoDevices");
  if (options.is_object() && devices != options.end() && devices->is_array()) {
    std::vector<std::string> names;
    for (const nlohmann::json& name : *devices)
      if (name.is_string()) names.push_back(name.get<std::string>());
    std::lock_guard<std::mutex> lock(slot_lock_);
    preferred_cameras_ = std::move(names);
  }
  Join(OwnUser(), room_id_);
}

// The SDK's conference and user ids are global and are set even when no room exists. The room
// reports back through OnJoinRoom, which starts the push.
void TernEngine::Join(const std::string& user_id, const std::string& room_id) {
  sdk::SetConfId(room_id.c_str());
  sdk::SetUserId(user_id.c_str());
  sdk::SetUserName(user_id.c_str());
  room_id_ = room_id;
  if (!room_) return;
  room_->SetRoomCallback(this, this);
  ZARN_LOG(LogLevel::Info) << "tern user:" << user_id << ",roomid:" << room_id;
  room_->Join();
}

// The room is left only when both a capture and a room exist.
void TernEngine::doStop() {
  StopPush();
  StopAllPulls();
  if (capture_ && room_) room_->Leave();
}

// ---- the own stream (task thread) --------------------------------------

void TernEngine::Push(bool video, bool audio) {
  // The push slot gets the own ids before any callback is registered, because capture events and
  // local media read the user through &push_ as their context.
  if (!capture_) return;
  const std::string own = OwnUser();
  SetSlotIds(push_, own, OwnStreamId(own, room_id_));
  // With video off, the camera stays empty. SelectCamera then sets the release event itself, so
  // the wait below returns at once and no camera is selected.
  std::string camera;
  capture_->MuteLocalVideo(!video);
  if (video) camera = ChooseDevice(kDeviceCamera);
  capture_->MuteLocalAudio(!audio);

  // Callbacks are registered before capture starts, so the first frames and events already carry
  // the push slot as context.
  capture_->SetCaptureCallback(this, &push_);
  capture_->RegisterMediaCallback(sdk::kLocalVideo, this, &push_);
  capture_->RegisterMediaCallback(sdk::kLocalAudio, this, &push_);
  // This waits up to kCaptureReleaseWaitMs (2000 ms) for the event that StopPush sets when the
  // previous capture is released.
  SelectCamera(camera, true);
  // Only a camera that was wanted and could not be had is a failure; with
  // video off no camera is the choice.
  if (video && camera_id_.empty()) ReportCameraFailed(own);

  capture_->StartCapture();
  capture_->PublishStream(push_.stream_id.c_str());
  capture_->StartSend();
  ZARN_LOG(LogLevel::Info) << "userid:" << own << ",push stream :" << push_.stream_id;
}

void TernEngine::StopPush() {
  // If the ids are empty, nothing is being pushed and there is nothing to stop. After stopping,
  // the release event lets a waiting SelectCamera continue, and the cleared ids let cbJoinRoom
  // push again.
  if (!capture_ || push_.user_id.empty() || push_.stream_id.empty()) return;
  capture_->StopSend();
  capture_->StopCapture();
  ZARN_LOG(LogLevel::Info) << "stop push stream" << push_.stream_id;
  SetEvent(CaptureReleasedEvent());
  SetSlotIds(push_, std::string(), std::string());
}

void TernEngine::SetPushStream(const PushStreamOption& option) {
  if (!capture_) return;
  CRoomContext& room = CRoomContext::GetInstance();
  PushStreamOption stored = room.GetPushStream();
  // The capture changes only while started, and only when audio or video differ from the stored
  // option. The option is stored in every case, so a later Push reads it.
  if (started_ && (stored.audio != option.audio || stored.video != option.video)) {
    capture_->MuteLocalVideo(!option.video);
    capture_->MuteLocalAudio(!option.audio);
    SelectCamera(option.video ? ChooseDevice(kDeviceCamera) : std::string(), false);
  }
  room.SetPushStream(option);
}

// ---- remote streams (task thread) --------------------------------------

void TernEngine::SetPullStream(const TArrary<PullStreamOption>& options, int count) {
  // count is clamped to the list: if 5 are asked for and 3 are given, 3 are applied. Entries are
  // compared with the remote users listed before the new options are stored.
  if (count <= 0 || options.Count() == 0) return;
  if (count > options.Count()) count = options.Count();
  CRoomContext& room = CRoomContext::GetInstance();
  if (started_) {
    const std::vector<PullStreamOption> listed = room.GetRemoteUsers();
    for (int i = 0; i < count; ++i) {
      const PullStreamOption* option = options.At(i);
      if (option && !option->userId.empty()) ApplyPullOption(*option, listed);
    }
  }
  room.SetPullStreams(options, count);
}

// Every slot bound to the user is updated from the first listed entry for that user. Nothing
// changes if the user is not listed or the flags already match.
void TernEngine::ApplyPullOption(const PullStreamOption& option, const std::vector<PullStreamOption>& listed) {
  std::lock_guard<std::mutex> lock(slot_lock_);
  for (auto& slot : slots_) {
    if (slot->user_id != option.userId || !slot->player) continue;
    for (const PullStreamOption& entry : listed) {
      if (entry.userId != option.userId) continue;
      if (entry.audio != option.audio || entry.video != option.video) {
        slot->player->MuteRemoteVideo(!option.video);
        slot->player->MuteRemoteAudio(!option.audio);
      }
      break;
    }
  }
}

// There are three cases. If the user already plays this stream, nothing happens. If the user plays
// another stream, that player is stopped and rebound. Otherwise the new user takes the first free
// slot; with both initial slots busy, a third user gets a newly created slot, so the pool only
// grows.
void TernEngine::StartPull(const std::string& user_id, const std::string& stream_id, bool audio, bool video) {
  std::lock_guard<std::mutex> lock(slot_lock_);
  PlayerSlot* slot = nullptr;
  for (auto& s : slots_) {
    if (s->user_id != user_id) continue;
    if (s->stream_id == stream_id) return;
    if (s->player) s->player->Stop();
    SetSlotIds(*s, user_id, stream_id);
    slot = s.get();
    break;
  }
  if (!slot) {
    for (auto& s : slots_) {
      if (!s->user_id.empty()) continue;
      slot = s.get();
      break;
    }
    if (!slot) {
      // Each slot lives in its own unique_ptr, so its address, which the SDK holds as context,
      // stays fixed while the vector grows.
      auto fresh = std::make_unique<PlayerSlot>();
      fresh->player = sdk::CreateRtcPlayer(nullptr, 0, 0, kCaptureWidth, kCaptureHeight);
      if (fresh->player) {
        fresh->player->SetPlayerCallback(this);
        fresh->player->Setup(kSetupMode);
      }
      slot = fresh.get();
      slots_.push_back(std::move(fresh));
    }
    SetSlotIds(*slot, user_id, stream_id);
  }
  // A slot whose player could not be created is still bound to the user but plays nothing.
  if (!slot->player) return;
  slot->player->MuteRemoteVideo(!video);
  slot->player->MuteRemoteAudio(!audio);
  slot->player->RegisterMediaCallback(sdk::kRemoteVideo, this, slot);
  slot->player->RegisterMediaCallback(sdk::kRemoteAudio, this, slot);
  slot->player->Open(stream_id.c_str());
  slot->player->Start();
}

// Every slot bound to the user is freed, not only the first. The ids are cleared before the player
// stops, so media still arriving for the slot reads an empty user.
void TernEngine::StopPull(const std::string& user_id) {
  std::lock_guard<std::mutex> lock(slot_lock_);
  for (auto& slot : slots_) {
    if (slot->user_id != user_id) continue;
    ZARN_LOG(LogLevel::Info) << "stop pull stream:" << slot->stream_id << ",userid:" << user_id;
    if (slot->user_id.empty() && slot->stream_id.empty()) continue;
    SetSlotIds(*slot, std::string(), std::string());
    if (slot->player) slot->player->Stop();
  }
}

// Slots are freed but kept, with their players, for later pulls.
void TernEngine::StopAllPulls() {
  std::lock_guard<std::mutex> lock(slot_lock_);
  for (auto& slot : slots_) {
    ZARN_LOG(LogLevel::Info) << "userid:" << slot->user_id << ",stop pull stream:" << slot->stream_id;
    if (slot->user_id.empty() && slot->stream_id.empty()) continue;
    SetSlotIds(*slot, std::string(), std::string());
    if (slot->player) slot->player->Stop();
  }
}

// ---- room callbacks: posted, then run on the task thread ----------------

void TernEngine::OnJoinRoom(sdk::RoomErrorCode code, void*) {
  // Room callbacks arrive on SDK threads and each one only posts a task, so all room state changes
  // happen on the task thread.
  PostTask([this, code] { cbJoinRoom(code); });
}

void TernEngine::OnSelfLeave(int32_t code, void*) {
  PostTask([this, code] { cbSelfLeave(code); });
}

void TernEngine::OnUserJoined(const char* user_id, void*) {
  PostTask([this, user = Copy(user_id)] { cbUserJoined(user); });
}

void TernEngine::OnUserLeft(const char* user_id, void*) {
  PostTask([this, user = Copy(user_id)] { cbUserLeft(user); });
}

void TernEngine::OnUserStartPublish(const char* user_id, const char* stream_id, void*) {
  PostTask([this, user = Copy(user_id), stream = Copy(stream_id)] { cbUserStartPublish(user, stream); });
}

void TernEngine::OnUserStopPublish(const char* user_id, const char* stream_id, void*) {
  PostTask([this, user = Copy(user_id), stream = Copy(stream_id)] { cbUserStopPublish(user, stream); });
}

// This is only logged, on the calling SDK thread.
void TernEngine::OnUserCameraState(const char* user_id, bool opened) {
  ZARN_LOG(LogLevel::Info) << "user:" << Copy(user_id) << (opened ? ",opened camera" : ",closed camera");
}

void TernEngine::cbJoinRoom(int code) {
  ZARN_LOG(LogLevel::Info) << "local join room ,error: " << code;
  // The push starts only after a successful join, while started, and when not already pushing. The
  // microphone is chosen again here because devices may have changed since init.
  if (code != sdk::kRoomOk || !started_ || !push_.user_id.empty() || !push_.stream_id.empty()) return;
  ReportEngineEvent(kEventUserJoined, OwnUser(), 0);
  PushStreamOption push = CRoomContext::GetInstance().GetPushStream();
  if (!capture_) return;
  mic_id_ = ChooseDevice(kDeviceMic);
  capture_->SelectMicrophone(mic_id_.c_str());
  Push(push.video, push.audio);
}

// When kicked, a full Stop clears the started flag, empties the room id and stops all pulls. When
// the leave is done, only the push stops. Disconnects and any other codes are just logged.
void TernEngine::cbSelfLeave(int code) {
  if (code == sdk::kLeaveKicked)
    Stop();
  else if (code == sdk::kLeaveDone)
    StopPush();
  else if (code == sdk::kLeaveDisconnected)
    ZARN_LOG(LogLevel::Error) << "discounted with server";
  ZARN_LOG(LogLevel::Info) << "OnSelfLeave " << code;
}

void TernEngine::cbUserJoined(const std::string& user_id) {
  // The event is sent only while started; the log line is written regardless.
  if (started_) ReportEngineEvent(kEventUserJoined, user_id, 0);
  ZARN_LOG(LogLevel::Info) << "user joined room,userid:" << user_id;
}

void TernEngine::cbUserLeft(const std::string& user_id) {
  // Besides the event, this also frees the user's player slot.
  if (!started_) return;
  ReportEngineEvent(kEventUserLeft, user_id, 0);
  StopPull(user_id);
}

void TernEngine::cbUserStartPublish(const std::string& user_id, const std::string& stream_id) {
  ZARN_LOG(LogLevel::Info) << "user start publish, userid:" << user_id << ",push stream,streamid:" << stream_id;
  // Own and nameless publishes are never pulled. A user missing from the host's remote list is
  // still pulled, but muted in both audio and video and without a joined event.
  if (user_id.empty() || user_id == OwnUser()) return;
  bool audio = false, video = false, listed = false;
  for (const PullStreamOption& option : CRoomContext::GetInstance().GetRemoteUsers()) {
    if (option.userId != user_id) continue;
    audio = option.audio;
    video = option.video;
    listed = true;
    break;
  }
  if (listed) ReportEngineEvent(kEventUserJoined, user_id, 0);
  StartPull(user_id, stream_id, audio, video);
}

void TernEngine::cbUserStopPublish(const std::string& user_id, const std::string& stream_id) {
  ZARN_LOG(LogLevel::Info) << "user stop publish,userid:" << user_id << ",push stream,streamid:" << stream_id;
  // Users of any other type keep their slot and player.
  if (user_id == OwnUser()) return;
  int type = CRoomContext::GetInstance().GetUserType(user_id);
  if (type == kUserTypeTeacher || type == kUserTypeStudent) StopPull(user_id);
}

// ---- SDK threads -------------------------------------------------------

void TernEngine::OnCaptureEvent(int32_t code, int32_t, int32_t, void* context) {
  // This runs on an SDK thread. The context is &push_, so ContextUser gives the own user. A
  // duplicate stream stops the whole engine.
  if (!started_ || !callback_.load()) return;
  switch (code) {
    case sdk::kCaptureDuplicateStream:
      Stop();
      ZARN_LOG(LogLevel::Info) << "exist the identity of stream,so exist!";
      break;
    case sdk::kCaptureCameraOpenFailed:
    case sdk::kCaptureCameraLost: ReportCameraFailed(ContextUser(context)); break;
    case sdk::kCaptureMicOpenFailed:
    case sdk::kCaptureMicLost: SendVideoAck(kAckMicFailed, kMicFailedText, ContextUser(context)); break;
    default: break;
  }
}

void TernEngine::OnPlayError(void*, int32_t code) { ZARN_LOG(LogLevel::Info) << "OnPlayError " << code; }

void TernEngine::OnPlayStatus(void*, int32_t status, int32_t) { ZARN_LOG(LogLevel::Info) << "OnPlayStatus " << status; }

// This runs on SDK threads for own and remote media alike. The context names the user whose
// picture or sound is passed on.
void TernEngine::OnMediaData(sdk::MediaData data, void* context) {
  if (!started_) return;
  const std::string user = ContextUser(context);
  switch (data.kind) {
    case sdk::kRemoteVideo:
    case sdk::kLocalVideo: {
      I420Planes planes;
      planes.y = data.y;
      planes.u = data.u;
      planes.v = data.v;
      planes.y_stride = data.y_stride;
      planes.u_stride = data.u_stride;
      planes.v_stride = data.v_stride;
      planes.width = data.width;
      planes.height = data.height;
      VideoFrame frame;
      // Only I420 pictures are forwarded. Other formats, and frames PutI420UserFrame refuses, are
      // counted as dropped.
      if (data.format == sdk::kFormatI420 && PutI420UserFrame(user, planes, false, &frame)) {
        ReportVideoFrame(&frame, user);
      } else {
        // Each branch has its own counter, atomic because several SDK threads may drop data at
        // once. The 1st, 101st, 201st and so on are logged.
        static std::atomic<unsigned> dropped{0};
        if (dropped++ % 100 == 0)
          ZARN_LOG(LogLevel::Warn) << "rtcinfo    picture of user " << user << " dropped: format " << data.format
                                   << ", " << data.width << "x" << data.height;
      }
      break;
    }
    case sdk::kRemoteAudio:
    case sdk::kLocalAudio: {
      // A block without channels has no sample count: dropped, never divided by.
      uint32_t samples = AudioSamples(data.audio_bytes, data.channels);
      // Null audio and zero-sample blocks are dropped. channels fits uint8_t because AudioSamples
      // already refused more than 255.
      if (samples > 0 && data.audio) {
        SplendidMgr::GetInstance().PushAudio(reinterpret_cast<const int16_t*>(data.audio), samples,
                                             static_cast<uint8_t>(data.channels), data.sample_rate, user);
      } else {
        static std::atomic<unsigned> dropped{0};
        if (dropped++ % 100 == 0)
          ZARN_LOG(LogLevel::Warn) << "rtcinfo    sound of user " << user << " dropped: " << data.audio_bytes
                                   << " bytes, " << data.channels << " channels";
      }
      break;
    }
    // Kinds not handled here return before the hand-back.
    default: return;
  }
  // Each handled block is handed back to the capture after use. The atomic read gives nullptr once
  // uninit has cleared it.
  if (sdk::IRtcCapture* capture = hand_back_.load()) capture->ReturnMediaData(data);
}

}  // namespace zarn
