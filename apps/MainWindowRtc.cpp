// Module "rtc": choosing, configuring, starting and stopping the engines, and
// the engines' reports to the view. Commands run on the host link's worker
// thread, one at a time; the reports come on engine threads.
#include "Messages/UserStateMessage.h"
#include "Records/TArrary.h"
#include "ServiceUtil/JsonAccess.h"
#include "ServiceUtil/MessageHandling.h"
#include "ServiceUtil/TextConvert.h"
#include "Util/LogLine.h"
#include "Util/StoreEvents.h"
#include "Util/WindowsVersion.h"
#include "VideoEngine/CurrentEngine.h"
#include "VideoEngine/RoomContext.h"
#include "VideoRender/PictureRecord.h"
#include "VideoRender/SplendidMgr.h"
#include "VideoRender/VideoView.h"
#include "apps/MainWindow.h"
#include "apps/RequestLog.h"

namespace zarn {

// Each host word maps to one engine type constant. Any other word, the empty one included, gives
// kEngineNone, which OnRtcCommand's "start" treats as nothing to start.
int MainWindow::EngineNameToType(const std::string& word) {
  if (word == "rodi") return kEngineAgora;
  if (word == "acrtc") return kEngineAnyChat;
  if (word == "zego") return kEngineZego;
  if (word == "tern") return kEngineTern;
  return kEngineNone;
}

// This inverts EngineNameToType for the four known types. kEngineNone or any other value gives an
// empty text, which then reaches the log banner and the "queryUserState" reply as the engine name.
std::string MainWindow::EngineTypeToName(int type) {
  switch (type) {
    case kEngineAgora: return "rodi";
    case kEngineAnyChat: return "acrtc";
    case kEngineZego: return "zego";
    case kEngineTern: return "tern";
    default: return std::string();
  }
}

// The lookup reads the table filled in CreateEngines and never adds to it. A type without an entry
// gives nullptr, which every caller takes as "no such engine".
IVideoEngine* MainWindow::FindEngine(int type) const {
  auto it = engines_.find(type);
  return it == engines_.end() ? nullptr : it->second.get();
}

void MainWindow::LogEngineState(const std::string& word, bool start) {
  int type = EngineNameToType(word);
  // Only the first two types get a banner name. For "zego", "tern" and unknown words the banner
  // carries an empty name between the arrows.
  const char* name = type == kEngineAgora ? "Agora" : type == kEngineAnyChat ? "AnyChat" : "";
  // A start writes the blank line before its banner and a stop writes it after, so each engine
  // session is framed by blank lines in the log.
  if (start) {
    ZARN_LOG(LogLevel::Info) << "";
    ZARN_LOG(LogLevel::Info) << ">>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>" << name << " Start"
                             << ">>>>>>>>>>>>>>>>>>>>>>>>>>>>>>";
  } else {
    ZARN_LOG(LogLevel::Info) << "<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<" << name << " End"
                             << "<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<";
    ZARN_LOG(LogLevel::Info) << "";
  }
}

// "stop" and "queryUserState" need no info and are answered before the info text is parsed. Every
// other action needs JSON info that ParseCommandInfo accepts. An action matching none of the
// branches gives kStatusFailed.
int MainWindow::OnRtcCommand(MessageContent* m) {
  // The request may carry the room's key and signature: they stay out of the log.
  LogRequest(*m);
  CMessageHandling& link = CMessageHandling::GetInstance();
  if (m->action == "stop") {
    // StopEngine clears the room registry even when no engine runs, so "stop" always answers ok.
    StopEngine();
    return kStatusOk;
  }
  if (m->action == "queryUserState") {
    CRoomContext& room = CRoomContext::GetInstance();
    UserStateMessage state(EngineTypeToName(CurrentEngineType().load()));
    // The ids came from the host in UTF-8; the reply converts from ANSI once.
    state.userId = Utf8ToAnsiString(room.GetUserId(false));
    state.roomId = Utf8ToAnsiString(room.GetRoomId());
    // The reply has been sent here, so the return value tells the link not to send a second one.
    link.Reply(m->uuid, state.toJson(), kStatusOk);
    return kHandlerRepliesLater;
  }
  nlohmann::json info;
  if (!ParseJsonText(m->info, info)) return kStatusFailed;
  WindowCommandInfo command;
  if (!link.ParseCommandInfo(command, info)) {
    ZARN_LOG(LogLevel::Info) << "Json Key Abnormal--info:" << MaskSecretsText(m->info);
    return kStatusFailed;
  }
  if (m->action == "start") {
    // "start" and "config" both require the command data to be a JSON object.
    if (!command.data.is_object()) return kStatusFailed;
    if (EngineNameToType(command.type) == kEngineNone) {
      // Nothing to start; the host hears "done", as for any start it asked for.
      ZARN_LOG(LogLevel::Warn) << "rtcwarn    unknown engine: " << command.type << ": nothing started";
      return kStatusOk;
    }
    return StartEngine(command.type, command.data) ? kStatusOk : kStatusFailed;
  }
  if (m->action == "config") {
    if (!command.data.is_object()) return kStatusFailed;
    // This mapping knows only three words; "tern" or any other word gives kEngineNone. When
    // FindEngine returns nullptr for the type, the configuration is dropped and the host still
    // gets ok.
    int type = command.type == "rodi"    ? kEngineAgora
               : command.type == "acrtc" ? kEngineAnyChat
               : command.type == "zego"  ? kEngineZego
                                         : kEngineNone;
    if (IVideoEngine* engine = FindEngine(type)) engine->Config(command.data);
    return kStatusOk;
  }
  // With an engine current, the whole info goes to that engine. With none, only the push and pull
  // switches are kept in the room registry.
  if (m->action == "streamConfig") {
    if (IVideoEngine* engine = FindEngine(CurrentEngineType().load()))
      engine->StreamConfig(info);
    else
      StoreStreamSwitches(info);
    return kStatusOk;
  }
  return kStatusFailed;
}

// Switches are merged onto the stored ones, and only boolean members override them. For example,
// stored push audio=true, video=false with {"video":true,"audio":"x"} ends as audio=true,
// video=true.
void MainWindow::StoreStreamSwitches(const nlohmann::json& info) {
  CRoomContext& room = CRoomContext::GetInstance();
  if (JsonHasKey(info, "rtcPushStream")) {
    const nlohmann::json& push = info.at("rtcPushStream");
    PushStreamOption option = room.GetPushStream();
    if (JsonHasKey(push, "audio") && push.at("audio").is_boolean()) option.audio = push.at("audio").get<bool>();
    if (JsonHasKey(push, "video") && push.at("video").is_boolean()) option.video = push.at("video").get<bool>();
    room.SetPushStream(option);
  }
  // JsonGetValue falls back to null. A missing, non-array or empty pull list leaves the stored
  // pull streams untouched.
  const nlohmann::json pull = JsonGetValue(info, "rtcPullStream", nullptr);
  if (!pull.is_array() || pull.empty()) return;
  int count = static_cast<int>(pull.size());
  // There is one slot per element, so slot indices match the host's array. An element without
  // "userId" leaves its slot at the defaults, and that slot is still passed on.
  TArrary<PullStreamOption> options(count);
  for (int i = 0; i < count; ++i) {
    const nlohmann::json& element = pull[static_cast<size_t>(i)];
    if (!JsonHasKey(element, "userId")) continue;  // stays empty
    PullStreamOption* option = options.At(i);
    // The id is read through JsonGetUInt64, with 0 as the fallback, and kept as its decimal text.
    option->userId = std::to_string(JsonGetUInt64(element, "userId", 0));
    // Starting from that user's stored switches means a member the element lacks keeps its
    // previous value.
    PullStreamOption stored = room.GetPullStream(option->userId);
    option->audio = stored.audio;
    option->video = stored.video;
    if (JsonHasKey(element, "audio") && element.at("audio").is_boolean())
      option->audio = element.at("audio").get<bool>();
    if (JsonHasKey(element, "video") && element.at("video").is_boolean())
      option->video = element.at("video").get<bool>();
  }
  room.SetPullStreams(options, count);
}

// The order of steps matters here: the running engine is stopped, the current type is switched,
// the room registry is rewritten, and the new engine is started only at the very end.
bool MainWindow::StartEngine(const std::string& word, const nlohmann::json& config) {
  int type = EngineNameToType(word);
  std::atomic<int>& current = CurrentEngineType();
  // Matching the current type returns true without a lookup or a restart. An unknown word while no
  // engine runs also matches here, because both sides are kEngineNone.
  if (type == current.load()) {
    // Already running: neither restarted nor reconfigured.
    LogEngineState(word, true);
    return true;
  }
  IVideoEngine* engine = FindEngine(type);
  if (!engine) {
    // Tern on Windows XP, or an engine this build lacks: the running one goes on.
    ZARN_LOG(LogLevel::Warn) << "rtcwarn    no engine for: " << word;
    return false;
  }
  LogEngineState(word, true);
  // The old engine stops before the current type changes and before ParseUserState rewrites the
  // room registry.
  if (IVideoEngine* running = FindEngine(current.load())) running->Stop();
  current.exchange(type);
  // Passing true adds the own user to the user list if the list lacks it.
  ParseUserState(config, true);
  const nlohmann::json nonuse = JsonGetValue(config, "nonuseDetectDevice", nullptr);
  CRoomContext& room = CRoomContext::GetInstance();
  if (nonuse.is_string()) room.SetNonuseDevices(nonuse.get<std::string>());
  StoreEvents& events = StoreEvents::Instance();
  // The events are set or reset after SetNonuseDevices, so they reflect the device list this
  // configuration just gave.
  if (room.IsDetectDevice(kDeviceMic))
    SetEvent(events.UseMicChangedFeature());
  else
    ResetEvent(events.UseMicChangedFeature());
  if (room.IsDetectDevice(kDeviceSpeaker))
    SetEvent(events.UseSpeakerChangedFeature());
  else
    ResetEvent(events.UseSpeakerChangedFeature());
  // The key must be present. JsonGetInt uses 3 as its fallback when the value cannot be read as an
  // integer.
  if (JsonHasKey(config, "maxAIRecordNum"))
    SplendidMgr::GetInstance().SetMaxAiRecordNum(static_cast<unsigned>(JsonGetInt(config, "maxAIRecordNum", 3)));
  if (view_) view_->Start();
  CPictureRecord::GetInstance().SetEngineName(word);
  SplendidMgr::GetInstance().SetEngineName(word);
  // ParseUserState has just reset the own id from the configuration, so the "_true" suffix is
  // added once per start and does not pile up.
  if (room.GetUserType("") == 3) room.SetUserId(room.GetUserId(false) + "_true");
  // The engine starts last, with this object as its callback, after the view has started and the
  // engine names are set.
  engine->Start(config, this);
  return true;
}

// Teardown runs in order: the engine stops, the current type is cleared, the view stops, all
// highlight clips stop with argument 1, and the engine name is cleared. The room registry is
// cleared in every case.
void MainWindow::StopEngine() {
  std::atomic<int>& current = CurrentEngineType();
  int type = current.load();
  if (type != kEngineNone) {
    LogEngineState(EngineTypeToName(type), false);
    if (IVideoEngine* engine = FindEngine(type)) engine->Stop();
    current.exchange(kEngineNone);
    if (view_) view_->Stop();
    SplendidMgr::GetInstance().StopAll(1);
    SplendidMgr::GetInstance().SetEngineName("");
  }
  CRoomContext::GetInstance().Clear();
}

// A non-array gives an empty list. Members of the wrong kind are skipped and keep the default. For
// example, "sex" is true only for the integer 1.
std::vector<RoomUserInfo> MainWindow::ReadUsers(const nlohmann::json& users) {
  std::vector<RoomUserInfo> list;
  if (!users.is_array()) return list;
  for (const nlohmann::json& u : users) {
    RoomUserInfo record;  // every element starts from the defaults
    auto has = [&](const char* key) { return JsonHasKey(u, key); };
    if (has("isIn") && u.at("isIn").is_boolean()) record.isIn = u.at("isIn").get<bool>();
    if (has("sex") && u.at("sex").is_number_integer()) record.sex = u.at("sex").get<int64_t>() == 1;
    if (has("firstIntoDate") && u.at("firstIntoDate").is_number_integer())
      record.firstIntoDate = u.at("firstIntoDate").get<int64_t>();
    if (has("headImageUrl") && u.at("headImageUrl").is_string())
      record.headImageUrl = u.at("headImageUrl").get<std::string>();
    if (has("intoRoomCount") && u.at("intoRoomCount").is_number_integer())
      record.intoRoomCount = u.at("intoRoomCount").get<int>();
    if (has("name") && u.at("name").is_string()) record.name = u.at("name").get<std::string>();
    // A phone number is taken only when it is an integer, and it is stored as text.
    if (has("phone") && u.at("phone").is_number_integer()) record.phone = JsonGetIntegerText(u, "phone", "");
    if (has("type") && u.at("type").is_number_integer())
      record.type = CRoomContext::MapUserType(u.at("type").get<int>());
    // A numeric id becomes text. An empty result means it was out of range; that is logged, and
    // the record is still added with an empty id.
    if (has("id") && u.at("id").is_number()) {
      record.id = JsonGetIntegerText(u, "id", "");
      if (record.id.empty()) ZARN_LOG(LogLevel::Warn) << "rtcwarn    user id out of range: " << u.at("id").dump();
    } else if (has("id") && u.at("id").is_string())
      record.id = u.at("id").get<std::string>();
    list.push_back(record);
  }
  return list;
}

// The result is always true. The own id passes through BareUserId first. A missing "roomId" key
// leaves the room id unchanged, while a value that is neither text nor number clears it.
bool MainWindow::ParseUserState(const nlohmann::json& config, bool engine_current) {
  CRoomContext& room = CRoomContext::GetInstance();
  std::string own = CRoomContext::BareUserId(JsonGetString(config, "userId", ""));
  room.SetUsers(ReadUsers(JsonGetValue(config, "users", nullptr)));
  if (engine_current) room.AddUser(own, 3);
  room.SetUserId(own);
  if (JsonHasKey(config, "roomId")) {
    const nlohmann::json& id = config.at("roomId");
    if (id.is_string())
      room.SetRoomId(id.get<std::string>());
    else if (id.is_number()) {
      std::string text = JsonGetIntegerText(config, "roomId", "");
      if (text.empty()) ZARN_LOG(LogLevel::Warn) << "rtcwarn    roomId out of range: " << id.dump();
      room.SetRoomId(text);
    } else
      room.SetRoomId(std::string());
  }
  return true;
}

// This runs on engine threads, and reports that arrive with no view are dropped. For the camera
// state, any nonzero value counts as a failure.
void MainWindow::OnEngineEvent(int kind, const std::string& user_id, int value) {
  if (!view_) return;
  switch (kind) {
    case kEventUserJoined: view_->OnUserJoined(user_id); break;
    case kEventUserLeft: view_->OnUserLeft(user_id); break;
    case kEventCameraState:
      if (value != 0) view_->OnCameraFailed(user_id);
      break;
    default:
      // A device change cannot travel in an int on 64-bit builds; engines hand
      // DeviceChangeEvent to IVideoEngine::OnDeviceChanged themselves.
      break;
  }
}

// A null frame or a missing view gives false, and nothing reaches the view.
bool MainWindow::OnVideoFrame(VideoFrame* frame, const std::string& user_id) {
  return frame && view_ ? view_->OnVideoFrame(frame, user_id) : false;
}

}  // namespace zarn
