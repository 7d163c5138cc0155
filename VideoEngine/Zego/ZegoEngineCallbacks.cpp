// CZegoEngine: the SDK's callbacks (SDK threads). They log the event, copy what
// a handler needs and post it to the task thread's priority list.
#include <cstring>

#include "Util/JsonLog.h"
#include "Util/LogLine.h"
#include "VideoEngine/Zego/ZegoEngine.h"

namespace zarn {

using nlohmann::json;
namespace common = ZEGO::COMMON;

namespace {

// A null text becomes empty, so the posted handlers own their copies after the callback returns.
std::string Copy(const char* text) { return text ? text : std::string(); }

// A text member only when the SDK passed one.
void PutText(json& object, const char* key, const char* text) {
  // A null text leaves the key out instead of logging it as null.
  if (text) object[key] = text;
}

// A text field of an SDK record, read no further than the field even when it lacks its zero.
template <size_t N>
std::string Field(const char (&text)[N]) {
  // strnlen stops at N, so a 64-byte field with no zero yields 64 characters and reading never
  // leaves the field.
  return std::string(text, strnlen(text, N));
}

template <size_t N>
void Terminate(char (&text)[N]) {
  // A text filling all N bytes loses its last character here.
  text[N - 1] = '\0';
}
// Cuts each text field of a stream record to fit its array.
void Terminate(common::ZegoStreamInfo& s) {
  Terminate(s.szUserId);
  Terminate(s.szUserName);
  Terminate(s.szStreamId);
  Terminate(s.szExtraInfo);
}
void Terminate(common::ZegoUserInfo& u) {
  Terminate(u.szUserId);
  Terminate(u.szUserName);
}

// One log object per stream, with every text read through Field.
json StreamObject(const char* function, const common::ZegoStreamInfo& s) {
  return {{"func", function},
          {"userid", Field(s.szUserId)},
          {"username", Field(s.szUserName)},
          {"streamid", Field(s.szStreamId)},
          {"extrainfo", Field(s.szExtraInfo)}};
}

template <typename T>
std::shared_ptr<TArrary<T>> CopyArray(const T* records, unsigned int count) {
  // A null records pointer gives an empty array whatever count says.
  int n = records ? static_cast<int>(count) : 0;
  auto array = std::make_shared<TArrary<T>>(n);
  // Skipped for an empty array, where At(0) is not taken. The raw copy treats the SDK records as
  // plain bytes.
  if (array->Count() > 0) memcpy(array->At(0), records, sizeof(T) * static_cast<size_t>(array->Count()));
  // The handlers compare the texts as C strings.
  for (int i = 0; i < array->Count(); ++i) Terminate(*array->At(i));
  return array;
}

}  // namespace

// Level info with code 0 around the given object.
std::string CZegoEngine::EventLogText(const json& object) { return FormatJsonLogObject(kJsonLogInfo, 0, object); }

void CZegoEngine::LogEvent(const json& object) { ZARN_LOG(LogLevel::Info) << EventLogText(object); }

// "func" and "roomid" appear only when their texts are non-null; "error" is always present.
void CZegoEngine::LogRoomEvent(const char* function, int error, const char* room_id) {
  json object = {{"error", error}};
  PutText(object, "func", function);
  PutText(object, "roomid", room_id);
  LogEvent(object);
}

// ---- IRoomCallback -----------------------------------------------------------

void CZegoEngine::OnInitSDK(int error) {
  LogEvent({{"func", "CZegoEngine::OnInitSDK"}, {"error", error}});
  // Posted before the event is signalled, so HandleInitSDK is already queued when WaitForInit
  // returns and the task thread moves on.
  PostTask([this, error] { HandleInitSDK(error); }, TaskThread::kPriorityList);
  std::lock_guard<std::mutex> lock(initLock);
  // Null once WaitForInit has finished or timed out, so a late result still posts its handler but
  // signals nothing.
  if (initEvent) SetEvent(initEvent.get());
}

void CZegoEngine::OnLoginRoom(int error, const char* room_id, const StreamInfo* streams, unsigned int count) {
  // Individual streams are logged only on success; the summary is always logged.
  if (error == 0 && streams)
    for (unsigned int i = 0; i < count; ++i) LogEvent(StreamObject("CZegoEngine::OnLoginRoom", streams[i]));
  json summary = {{"func", "CZegoEngine::OnLoginRoom"}, {"error", error}, {"streamCount", count}};
  PutText(summary, "roomid", room_id);
  LogEvent(summary);
  // The records and room are copied because the SDK's pointers are not used after the callback
  // returns.
  StreamArray copy = CopyArray(streams, count);
  PostTask([this, error, room = Copy(room_id), copy] { HandleLoginRoom(error, room, copy); },
           TaskThread::kPriorityList);
}

void CZegoEngine::OnLogoutRoom(int error, const char* room_id) {
  LogRoomEvent("CZegoEngine::OnLogoutRoom", error, room_id);
  PostTask([this, error, room = Copy(room_id)] { HandleLogoutRoom(error, room); }, TaskThread::kPriorityList);
}

// Kick-out, disconnect, reconnect and temporary breaks are only logged; no handler is posted for
// them.
void CZegoEngine::OnKickOut(int reason, const char* room_id) {
  json object = {{"func", "CZegoEngine::OnKickOut"}, {"reason", reason}};
  PutText(object, "roomid", room_id);
  LogEvent(object);
}

void CZegoEngine::OnDisconnect(int error, const char* room_id) {
  LogRoomEvent("CZegoEngine::OnDisconnect", error, room_id);
}

void CZegoEngine::OnReconnect(int error, const char* room_id) {
  LogRoomEvent("CZegoEngine::OnReconnect", error, room_id);
}

void CZegoEngine::OnTempBroken(int error, const char* room_id) {
  LogRoomEvent("CZegoEngine::OnTempBroken", error, room_id);
}

void CZegoEngine::OnStreamUpdated(common::ZegoStreamUpdateType type, const StreamInfo* streams, unsigned int count,
                                  const char* room_id) {
  // Dropped without a log line while not started, which includes the time after Stop.
  if (!started_) return;
  if (streams)
    for (unsigned int i = 0; i < count; ++i) LogEvent(StreamObject("CZegoEngine::OnStreamUpdated", streams[i]));
  json summary = {
      {"func", "CZegoEngine::OnStreamUpdated"}, {"streamupdatetype", static_cast<int>(type)}, {"streamCount", count}};
  PutText(summary, "roomid", room_id);
  LogEvent(summary);
  // With no stream array, the summary is logged but no handler is posted.
  if (!streams) return;
  StreamArray copy = CopyArray(streams, count);
  PostTask([this, type, copy, room = Copy(room_id)] { HandleStreamUpdate(type, copy, room); },
           TaskThread::kPriorityList);
}

// Only the count is logged; the stream records themselves are not read.
void CZegoEngine::OnStreamExtraInfoUpdated(const StreamInfo*, unsigned int count, const char* room_id) {
  json object = {{"func", "CZegoEngine::OnStreamExtraInfoUpdated"}, {"streamCount", count}};
  PutText(object, "roomid", room_id);
  LogEvent(object);
}

void CZegoEngine::OnCustomCommand(int error, int request_seq, const char* room_id) {
  json object = {{"func", "CZegoEngine::OnCustomCommand"}, {"error", error}, {"requestSeq", request_seq}};
  PutText(object, "roomid", room_id);
  LogEvent(object);
}

void CZegoEngine::OnRecvCustomCommand(const char* user_id, const char* user_name, const char* content,
                                      const char* room_id) {
  json object = {{"func", "CZegoEngine::OnRecvCustomCommand"}};
  PutText(object, "pszUserId", user_id);
  PutText(object, "pszUserName", user_name);
  PutText(object, "pszContent", content);
  PutText(object, "roomid", room_id);
  LogEvent(object);
}

void* CZegoEngine::ScalarDeletingDestructor(unsigned int flags) {
  // Hands this and the flags to DestroyRoomCallback and returns its result.
  return ZEGO::LIVEROOM::DestroyRoomCallback(this, flags);
}

// ---- IIMCallback, IAVEngineCallback --------------------------------------------

void CZegoEngine::OnUserListChanged(const UserInfo* users, unsigned int count, common::ZegoUserUpdateType type) {
  // Unlike stream updates, user updates are posted without any log line.
  if (!started_ || !users) return;
  UserArray copy = CopyArray(users, count);
  PostTask([this, copy, type] { HandleUserUpdate(copy, type); }, TaskThread::kPriorityList);
}

void CZegoEngine::OnAVEngineStop() {
  LogEvent({{"func", "CZegoEngine::OnAVEngineStop"}});
  // The handler signals the capture-released event from the task thread.
  PostTask([this] { HandleAVEngineStop(); }, TaskThread::kPriorityList);
}

// ---- IZegoDeviceStateCallback ---------------------------------------------------

void CZegoEngine::OnAudioDeviceStateChanged(ZEGO::AV::AudioDeviceType type, ZEGO::AV::DeviceInfo* device,
                                            ZEGO::AV::DeviceState state) {
  json object = {{"func", "CZegoEngine::OnAudioDeviceStateChanged"},
                 {"devicetype", static_cast<int>(type)},
                 {"state", static_cast<int>(state)}};
  // The device's id and name are only logged; the handler gets just the type and state.
  if (device) {
    object["deviceid"] = Field(device->szDeviceId);
    object["devicename"] = Field(device->szDeviceName);
  }
  LogEvent(object);
  PostTask([this, type, state] { HandleAudioDeviceChange(type, state); }, TaskThread::kPriorityList);
}

void CZegoEngine::OnVideoDeviceStateChanged(ZEGO::AV::DeviceInfo* device, ZEGO::AV::DeviceState state) {
  json object = {{"func", "CZegoEngine::OnVideoDeviceStateChanged"}, {"state", static_cast<int>(state)}};
  if (device) {
    object["deviceid"] = Field(device->szDeviceId);
    object["devicename"] = Field(device->szDeviceName);
  }
  LogEvent(object);
  PostTask([this, state] { HandleVideoDeviceChange(state); }, TaskThread::kPriorityList);
}

// Volume changes and device errors are only logged.
void CZegoEngine::OnAudioVolumeChanged(ZEGO::AV::AudioDeviceType type, const char* device_id,
                                       ZEGO::AV::VolumeType volume_type, unsigned int volume, bool muted) {
  json object = {{"func", "CZegoEngine::OnAudioVolumeChanged"},
                 {"devicetype", static_cast<int>(type)},
                 {"volumetype", static_cast<int>(volume_type)},
                 {"volume", volume},
                 {"bmuted", muted}};
  PutText(object, "deviceid", device_id);
  LogEvent(object);
}

void CZegoEngine::OnDeviceError(const char* device_name, int error) {
  json object = {{"func", "CZegoEngine::OnDeviceError"}, {"error", error}};
  PutText(object, "devicename", device_name);
  LogEvent(object);
}

// ---- ILivePublisherCallback -----------------------------------------------------

void CZegoEngine::OnPublishStateUpdate(int state, const char* stream_id, const common::ZegoPublishingStreamInfo& info) {
  // The URL counts go only to the log; the handler receives the state and the stream id.
  json object = {{"func", "CZegoEngine::OnPublishStateUpdate"},
                 {"statecode", state},
                 {"rtmpurLcount", info.uiRtmpURLCount},
                 {"flvurLcount", info.uiFlvURLCount},
                 {"hlsurLcount", info.uiHlsURLCount}};
  PutText(object, "streamid", stream_id);
  LogEvent(object);
  PostTask([this, state, id = Copy(stream_id)] { HandlePublishState(state, id); }, TaskThread::kPriorityList);
}

void CZegoEngine::OnJoinLiveRequest(int seq, const char* from_user_id, const char* from_user_name,
                                    const char* room_id) {
  json object = {{"func", "CZegoEngine::OnJoinLiveRequest"}, {"seq", seq}};
  PutText(object, "fromuserid", from_user_id);
  PutText(object, "fromusername", from_user_name);
  PutText(object, "roomid", room_id);
  LogEvent(object);
}

void CZegoEngine::OnInviteJoinLiveResponse(int result, const char* from_user_id, const char* from_user_name, int seq) {
  json object = {{"func", "CZegoEngine::OnInviteJoinLiveResponse"}, {"result", result}, {"seq", seq}};
  PutText(object, "fromuserid", from_user_id);
  PutText(object, "fromusername", from_user_name);
  LogEvent(object);
}

void CZegoEngine::OnEndJoinLive(int result, int seq, const char* room_id) {
  json object = {{"func", "CZegoEngine::OnEndJoinLive"}, {"result", result}, {"seq", seq}};
  PutText(object, "roomid", room_id);
  LogEvent(object);
}

// Capture size changes only produce log lines.
void CZegoEngine::OnCaptureVideoSizeChanged(int index, int width, int height) {
  LogEvent(
      {{"func", "CZegoEngine::OnCaptureVideoSizeChanged"}, {"index", index}, {"width", width}, {"height", height}});
}

void CZegoEngine::OnMainCaptureVideoSizeChanged(int width, int height) {
  // Logged under the same function name as the indexed variant; these entries can be told apart
  // only by the missing "index".
  LogEvent({{"func", "CZegoEngine::OnCaptureVideoSizeChanged"}, {"width", width}, {"height", height}});
}

// ---- ILivePlayerCallback ----------------------------------------------------------

void CZegoEngine::OnPlayStateUpdate(int state, const char* stream_id) {
  json object = {{"func", "CZegoEngine::OnPlayStateUpdate"}, {"statecode", state}};
  PutText(object, "streamid", stream_id);
  LogEvent(object);
  // The stream id is copied so the handler can match it against the playing streams after the
  // callback returns.
  PostTask([this, state, id = Copy(stream_id)] { HandlePlayState(state, id); }, TaskThread::kPriorityList);
}

// Join-live responses and commands are only logged.
void CZegoEngine::OnJoinLiveResponse(int result, const char* from_user_id, const char* from_user_name, int seq) {
  json object = {{"func", "CZegoEngine::OnJoinLiveResponse"}, {"result", result}, {"seq", seq}};
  PutText(object, "fromuserid", from_user_id);
  PutText(object, "fromusername", from_user_name);
  LogEvent(object);
}

void CZegoEngine::OnRecvEndJoinLiveCommand(const char* from_user_id, const char* from_user_name, const char* room_id) {
  json object = {{"func", "CZegoEngine::OnRecvEndJoinLiveCommand"}};
  PutText(object, "fromuserid", from_user_id);
  PutText(object, "fromusername", from_user_name);
  PutText(object, "roomid", room_id);
  LogEvent(object);
}

void CZegoEngine::OnInviteJoinLiveRequest(int seq, const char* from_user_id, const char* from_user_name,
                                          const char* room_id) {
  json object = {{"func", "CZegoEngine::OnInviteJoinLiveRequest"}, {"seq", seq}};
  PutText(object, "fromuserid", from_user_id);
  PutText(object, "fromusername", from_user_name);
  PutText(object, "roomid", room_id);
  LogEvent(object);
}

}  // namespace zarn
