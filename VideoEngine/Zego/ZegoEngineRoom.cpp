// CZegoEngine: the login result, publishing, push switches, users and logout (task thread).
#include <cstring>

#include "Messages/VideoAckMessage.h"
#include "ServiceUtil/TextConvert.h"
#include "Util/LogLine.h"
#include "Util/MessageSender.h"
#include "Util/Minidump.h"
#include "VideoEngine/RoomContext.h"
#include "VideoEngine/Zego/ZegoEngine.h"

namespace zarn {

namespace sdk = ZEGO::LIVEROOM;

namespace {

constexpr uint32_t kAckSlowLogin = 200;
constexpr uint32_t kAckLoginFailed = 201;
constexpr uint32_t kAckCameraFailed = 202;
constexpr uint32_t kAckMicFailed = 203;
constexpr int kViewModeAspectFill = 1;
constexpr int kChannel = 0;
constexpr int kAudioChannels = 2;

}  // namespace

// The ack carries the engine word, the given status and description, and the local user's id.
void CZegoEngine::SendVideoAck(uint32_t status, const char* description) {
  VideoAckMessage ack(kEngineWord);
  ack.status = status;
  ack.decription = description;
  // Ids come from the host as UTF-8; messages are ANSI until they leave.
  ack.userId = Utf8ToAnsiString(CRoomContext::GetInstance().GetUserId(false));
  CMessageSender::GetInstance().SendMessage(ack);
}

// A failed login sends only the failure ack.
void CZegoEngine::HandleLoginRoom(int error, const std::string& room_id, const StreamArray& streams) {
  if (error != 0) {
    SendVideoAck(kAckLoginFailed, "zego enter room failed!");
    return;
  }
  if (!started_) {
    // The host said stop before the room answered: camera and microphone stay off.
    ZARN_LOG(LogLevel::Info) << "rtcinfo    zego login result after stop, leaving room " << room_id;
    // roomId is recorded first, so HandleLogoutRoom can tell that this room was the one left.
    roomId = room_id;
    LogoutRoom();
    return;
  }
  joined_ = true;
  ReportEngineEvent(kEventUserJoined, BareUserId(userId), 0);
  // A slow login only sends ack 200; the join still goes ahead.
  if (GetTickCount() - loginTick > kSlowLoginMs) SendVideoAck(kAckSlowLogin, "zego user join room spend so much time!");

  // Clearing the stored ids makes PutDeviceToUse skip its same-id shortcut, so every login applies
  // the devices again.
  speakerId.clear();
  SetSpeakerDevice(ChooseSpeaker());
  PushStreamOption push = CRoomContext::GetInstance().GetPushStream();
  if (push.audio) {
    micId.clear();
    SetMicDevice(ChooseMic());
  } else if (!sdk::EnableMic(false)) {
    ZARN_LOG(LogLevel::Warn) << "rtcinfo    zego EnableMic failed...";
  }
  if (push.video) {
    cameraId.clear();
    WaitForCaptureRelease();
    SetCameraDevice(ChooseCamera());
  } else if (!sdk::EnableCamera(false, kChannel)) {
    ZARN_LOG(LogLevel::Warn) << "rtcinfo    zego EnableCamera failed...";
  }
  // roomId is set before Publish; nothing is published when neither audio nor video is pushed.
  roomId = room_id;
  sdk::SetAudioChannelCount(kAudioChannels);
  if (push.audio || push.video) Publish(room_id);

  // Streams already in the room: the own ones are skipped. Each other stream is copied into
  // remoteStreams and then played according to the pull options. The two locks are taken one after
  // the other, never together.
  if (!streams) return;
  std::vector<PullStreamOption> options = CRoomContext::GetInstance().GetRemoteUsers();
  for (int i = 0; i < streams->Count(); ++i) {
    const StreamInfo* info = streams->At(i);
    if (userId == info->szUserId) continue;
    // A private copy is stored, so the record outlives the SDK's array.
    auto copy = std::make_shared<StreamInfo>(*info);
    {
      std::lock_guard<std::mutex> lock(streamsLock);
      remoteStreams.push_back(copy);
    }
    std::lock_guard<std::mutex> lock(playingLock);
    PlayByPullOptions(copy, options);
  }
}

void CZegoEngine::Publish(const std::string& room_id) {
  // "s-win-<userId>-" serves first as the view and preview id, and as the prefix ShowVideoData
  // uses to spot the own preview. Milliseconds are then appended for the publish id: user 42 gives
  // "s-win-42-" and then "s-win-42-<ms>".
  streamId = "s-win-" + userId + "-";
  {
    std::lock_guard<std::mutex> lock(playingLock);
    // Written under playingLock because ShowVideoData reads it under that lock on the SDK's
    // thread.
    previewPrefix_ = streamId;
  }
  if (!sdk::SetViewMode(kViewModeAspectFill, streamId.c_str()))
    ZARN_LOG(LogLevel::Info) << "rtcinfo    zego SetViewMode failed " << streamId;
  if (!sdk::StartPreview(kChannel)) ZARN_LOG(LogLevel::Info) << "rtcinfo    zego StartPreview failed " << streamId;
  streamId += std::to_string(NowUnixMs());
  if (sdk::StartPublishing(room_id.c_str(), streamId.c_str(), 0, "")) {
    ZARN_LOG(LogLevel::Info) << "rtcinfo    zego StartPublishing success, stream id: " << streamId;
  } else {
    ZARN_LOG(LogLevel::Warn) << "rtcinfo    zego StartPublishing failed, stream id: " << streamId;
    // No publish state follows a refused call: forget the id so a later switch-on publishes again.
    streamId.clear();
  }
}

// Before the join, the option is only stored. After it, the option is compared with the stored one
// and only changes are acted on. Switching on reuses the chosen device when there is one, or else
// picks one; a failure sends the ack.
void CZegoEngine::SetPushStream(const PushStreamOption& option) {
  CRoomContext& room = CRoomContext::GetInstance();
  if (joined_) {
    PushStreamOption old = room.GetPushStream();
    if (option.video && !old.video) {
      WaitForCaptureRelease();
      if (!cameraId.empty()) {
        if (!sdk::EnableCamera(true, kChannel)) {
          ZARN_LOG(LogLevel::Warn) << "rtcinfo    zego EnableCamera failed...";
          ReportEngineEvent(kEventCameraState, BareUserId(userId), 1);
          SendVideoAck(kAckCameraFailed, "zego open camera failed!");
        }
      } else {
        SetCameraDevice(ChooseCamera());
      }
    } else if (!option.video && old.video) {
      if (!sdk::EnableCamera(false, kChannel)) ZARN_LOG(LogLevel::Warn) << "rtcinfo    zego EnableCamera failed...";
    }
    if (!option.audio && old.audio) {
      if (!sdk::EnableMic(false)) ZARN_LOG(LogLevel::Warn) << "rtcinfo    zego EnableMic failed...";
    } else if (option.audio && !old.audio) {
      if (!micId.empty()) {
        if (!sdk::EnableMic(true)) {
          ZARN_LOG(LogLevel::Warn) << "rtcinfo    zego EnableMic failed...";
          SendVideoAck(kAckMicFailed, "zego open mic failed!");
        }
      } else {
        SetMicDevice(ChooseMic());
      }
    }
    // An empty streamId means no publish is running, either never started or cleared by Publish or
    // HandlePublishState, so publishing is tried again here.
    if (streamId.empty()) {
      sdk::SetAudioChannelCount(kAudioChannels);
      if (option.audio || option.video) Publish(roomId);
    }
  }
  // Stored last, so the comparisons above see the previous option.
  room.SetPushStream(option);
}

void CZegoEngine::HandlePublishState(int state, const std::string& stream_id) {
  // Zero is success; any other state drops the publish id so the next SetPushStream publishes
  // again.
  if (state == 0) return;
  ZARN_LOG(LogLevel::Info) << "rtcinfo    zego CbPublishStateUpdate Failed, stream id: " << stream_id
                           << " stateCode: " << state;
  streamId.clear();
}

void CZegoEngine::HandleUserUpdate(const UserArray& users, int type) {
  if (!started_ || !users) return;
  std::lock_guard<std::mutex> lock(usersLock);
  for (int i = 0; i < users->Count(); ++i) {
    const UserInfo* user = users->At(i);
    std::string key = BareUserId(user->szUserId);
    // A total update counts every listed user as added.
    int flag = type == ZEGO::COMMON::UPDATE_TOTAL ? ZEGO::COMMON::USER_ADDED : user->udapteFlag;
    if (type != ZEGO::COMMON::UPDATE_TOTAL && type != ZEGO::COMMON::UPDATE_INCREASE) return;
    if (flag == ZEGO::COMMON::USER_ADDED) {
      ReportEngineEvent(kEventUserJoined, key, 0);
      // roomUsers holds bare ids, as ApplyPullOption expects; additions are appended unchecked and
      // a deletion removes only the first match.
      roomUsers.push_back(key);
    } else if (flag == ZEGO::COMMON::USER_DELETED) {
      ReportEngineEvent(kEventUserLeft, key, 0);
      for (auto it = roomUsers.begin(); it != roomUsers.end(); ++it) {
        if (*it != key) continue;
        roomUsers.erase(it);
        break;
      }
    }
  }
}

void CZegoEngine::HandleLogoutRoom(int error, const std::string& room_id) {
  // joined_ is cleared whatever the result.
  joined_ = false;
  if (error != 0)
    ZARN_LOG(LogLevel::Warn) << "rtcinfo Zego leave room failed...";
  else if (room_id != roomId)
    ZARN_LOG(LogLevel::Info) << "rtcinfo Zego leave another room, roomid = " << room_id;
  else
    ZARN_LOG(LogLevel::Info) << "rtcinfo Zego leave room success!";
}

}  // namespace zarn
