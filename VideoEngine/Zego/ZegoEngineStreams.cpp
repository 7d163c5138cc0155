// CZegoEngine: which remote streams are played, and the rendered pictures.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>

#include "ServiceUtil/TextConvert.h"
#include "Util/LogLine.h"
#include "VideoEngine/CurrentEngine.h"
#include "VideoEngine/RoomContext.h"
#include "VideoEngine/Zego/ZegoEngine.h"
#include "VideoRender/PictureHelpers.h"

namespace zarn {

namespace sdk = ZEGO::LIVEROOM;

namespace {

// Passed as the layer argument of every ActivateVideoPlayStream call here.
constexpr int kAllLayers = -1;
constexpr int kBgraBytes = 4;

// The pointer points into options and is valid only while that vector lives; the first match wins.
const PullStreamOption* FindOption(const std::vector<PullStreamOption>& options, const std::string& user) {
  for (const PullStreamOption& option : options)
    if (option.userId == user) return &option;
  return nullptr;
}

}  // namespace

void CZegoEngine::PlayByPullOptions(const SharedStream& stream, const std::vector<PullStreamOption>& options) {
  const PullStreamOption* option = FindOption(options, BareUserId(stream->szUserId));
  // A user with no option, or with both audio and video off, is not played.
  if (!option || (!option->audio && !option->video)) return;
  PlayStream(stream, option->audio, option->video);
}

// Appends to playingStreams, so callers hold playingLock, as all three here do. The stream is
// started whole and unwanted audio or video is then switched off; a stream joins playingStreams
// only after a successful start.
void CZegoEngine::PlayStream(const SharedStream& stream, bool audio, bool video) {
  const char* id = stream->szStreamId;
  if (!sdk::StartPlayingStream(id, nullptr, nullptr)) {
    ZARN_LOG(LogLevel::Warn) << "rtcinfo    zego StartPlayingStream failed... szStreamId=" << id;
    return;
  }
  ZARN_LOG(LogLevel::Info) << "rtcinfo    zego StartPlayingStream success... szStreamId=" << id;
  if (!audio && sdk::ActivateAudioPlayStream(id, false) != 0)
    ZARN_LOG(LogLevel::Error) << "rtcinfo zego ActivateAudioPlayStream false failed..";
  if (!video && sdk::ActivateVideoPlayStream(id, false, kAllLayers) != 0)
    ZARN_LOG(LogLevel::Error) << "rtcinfo zego ActivateVideoPlayStream false failed..";
  playingStreams.push_back(stream);
}

void CZegoEngine::HandleStreamUpdate(int type, const StreamArray& streams, const std::string& room_id) {
  // Ignored before start, for another room or for other update types.
  if (!started_ || room_id != roomId || !streams) return;
  if (type != ZEGO::COMMON::StreamAdded && type != ZEGO::COMMON::StreamDeleted) return;
  const bool added = type == ZEGO::COMMON::StreamAdded;
  // For each stream not owned by this user, remoteStreams and playingStreams are kept in step: a
  // deletion removes it from both lists, and an addition stores it if new and plays it if not yet
  // playing.
  for (int i = 0; i < streams->Count(); ++i) {
    const StreamInfo* info = streams->At(i);
    if (userId == info->szUserId) continue;
    auto copy = std::make_shared<StreamInfo>(*info);
    // Streams are matched by id.
    auto same = [&](const SharedStream& s) { return strcmp(s->szStreamId, copy->szStreamId) == 0; };
    {
      std::lock_guard<std::mutex> lock(streamsLock);
      auto it = std::find_if(remoteStreams.begin(), remoteStreams.end(), same);
      if (it != remoteStreams.end() && !added)
        remoteStreams.erase(it);
      else if (it == remoteStreams.end() && added)
        remoteStreams.push_back(copy);
    }
    std::lock_guard<std::mutex> lock(playingLock);
    auto it = std::find_if(playingStreams.begin(), playingStreams.end(), same);
    if (it != playingStreams.end() && !added)
      playingStreams.erase(it);
    else if (it == playingStreams.end() && added)
      PlayByPullOptions(copy, CRoomContext::GetInstance().GetRemoteUsers());
  }
}

void CZegoEngine::SetPullStream(const TArrary<PullStreamOption>& options, int count) {
  if (count <= 0 || options.Count() == 0) return;
  // count is clamped to the options given: 5 with 3 options processes 3.
  if (count > options.Count()) count = options.Count();
  if (joined_) {
    // The previous options are read before SetPullStreams replaces them, so changes are measured
    // against the old values.
    std::vector<PullStreamOption> previous = CRoomContext::GetInstance().GetRemoteUsers();
    for (int i = 0; i < count; ++i) {
      const PullStreamOption* option = options.At(i);
      if (!option->userId.empty()) ApplyPullOption(*option, previous);
    }
  }
  CRoomContext::GetInstance().SetPullStreams(options, count);
}

void CZegoEngine::ApplyPullOption(const PullStreamOption& option, const std::vector<PullStreamOption>& previous) {
  {
    std::lock_guard<std::mutex> lock(usersLock);
    // Only users currently in the room are acted on.
    if (std::find(roomUsers.begin(), roomUsers.end(), option.userId) == roomUsers.end()) return;
  }
  SharedStream stream;
  {
    // Options name users by their bare ids, as the room's users and the login result do.
    std::lock_guard<std::mutex> lock(streamsLock);
    for (const SharedStream& s : remoteStreams) {
      if (BareUserId(s->szUserId) != option.userId) continue;
      stream = s;
      break;
    }
  }
  if (!stream || stream->szStreamId[0] == '\0') return;
  const PullStreamOption* before = FindOption(previous, option.userId);
  // A user with no previous option counts as having had audio and video off.
  bool old_audio = before && before->audio, old_video = before && before->video;

  std::lock_guard<std::mutex> lock(playingLock);
  const char* id = stream->szStreamId;
  bool playing = std::any_of(playingStreams.begin(), playingStreams.end(),
                             [&](const SharedStream& s) { return strcmp(s->szStreamId, id) == 0; });
  // A playing stream has only the changed parts toggled; a stopped one is started if either part
  // is wanted.
  if (playing) {
    if (option.audio != old_audio && sdk::ActivateAudioPlayStream(id, option.audio) != 0)
      ZARN_LOG(LogLevel::Error) << "rtcinfo zego ActivateAudioPlayStream false failed..";
    if (option.video != old_video && sdk::ActivateVideoPlayStream(id, option.video, kAllLayers) != 0)
      ZARN_LOG(LogLevel::Error) << "rtcinfo zego ActivateVideoPlayStream false failed..";
  } else if (option.audio || option.video) {
    PlayStream(stream, option.audio, option.video);
  }
}

void CZegoEngine::HandlePlayState(int state, const std::string& stream_id) {
  // On a failed state the stream leaves playingStreams, so a later pull option can start it again.
  if (state == 0) return;
  ZARN_LOG(LogLevel::Info) << "rtcinfo    zego CbPlayStateUpdate Failed, stream id: " << stream_id
                           << "stateCode: " << state;
  std::lock_guard<std::mutex> lock(playingLock);
  for (auto it = playingStreams.begin(); it != playingStreams.end(); ++it) {
    if (stream_id != (*it)->szStreamId) continue;
    playingStreams.erase(it);
    break;
  }
}

void CZegoEngine::OnVideoDataCallback(const unsigned char* data, unsigned int length, const char* stream_id, int width,
                                      int height, int* strides) {
  // Uses the first plane's stride; null strides pass 0, which ShowVideoData treats as tightly
  // packed rows.
  ShowVideoData(data, length, stream_id, width, height, strides ? strides[0] : 0);
}

void CZegoEngine::ShowVideoData(const unsigned char* data, unsigned int length, const char* stream_id, int width,
                                int height, int stride) {
  if (!started_ || CurrentEngineType().load() != kEngineZego) return;
  // An SDK may pad its rows; the picture handed on has rows of width x 4 bytes.
  const uint64_t row_bytes = width > 0 ? static_cast<uint64_t>(width) * kBgraBytes : 0;
  // A stride that is non-positive or shorter than a row falls back to row_bytes: width 640 gives
  // 2560, so stride 2600 is kept and stride 0 becomes 2560.
  const uint64_t source_stride = static_cast<uint64_t>(stride) >= row_bytes && stride > 0 ? stride : row_bytes;
  // Only whole BGRA pictures: the last row needs no padding behind it.
  if (!data || width <= 0 || height <= 0 ||
      static_cast<uint64_t>(length) < source_stride * static_cast<uint64_t>(height - 1) + row_bytes) {
    // One drop in every hundred is logged; the counter is shared by all calls and threads.
    static std::atomic<unsigned> dropped{0};
    if (dropped++ % 100 == 0)
      ZARN_LOG(LogLevel::Warn) << "rtcinfo    zego picture dropped: " << length << " bytes for " << width << "x"
                               << height;
    return;
  }
  try {
    std::string key;
    {
      std::lock_guard<std::mutex> lock(playingLock);
      std::string id = stream_id ? stream_id : "";
      // A playing stream is shown under its owner's bare id. An unknown id is shown only as the
      // own preview, keyed by the local user.
      for (const SharedStream& s : playingStreams) {
        if (id != s->szStreamId) continue;
        key = BareUserId(s->szUserId);
        break;
      }
      // The own preview comes under the view's stream id; any other stream
      // that is not playing (just stopped, never started) is not ours to show.
      if (key.empty()) {
        bool preview =
            id.empty() || (!previewPrefix_.empty() && id.compare(0, previewPrefix_.size(), previewPrefix_) == 0);
        if (!preview) return;
        key = CRoomContext::GetInstance().GetUserId(false);
      }
    }
    VideoFrame frame;
    frame.bitsPerPixel = 32;
    frame.width = width;
    frame.height = height;
    // The frame holds packed rows: 640x480 gives 2560 * 480 = 1228800 bytes.
    frame.size = static_cast<uint32_t>(row_bytes * static_cast<uint64_t>(height));
    PutUserFrame(key, frame);
    // When PutUserFrame leaves no buffer, the picture is skipped.
    if (!frame.data) return;
    // Tight rows are copied in one go; padded rows are copied one by one, leaving the padding
    // behind.
    if (source_stride == row_bytes) {
      memcpy(frame.data.get(), data, row_bytes * static_cast<uint64_t>(height));
    } else {
      for (int row = 0; row < height; ++row)
        memcpy(frame.data.get() + row * row_bytes, data + row * source_stride, row_bytes);
    }
    // Rows are flipped top to bottom in place before the frame is reported.
    FlipImageRows(frame.data.get(), static_cast<uint32_t>(row_bytes), static_cast<uint32_t>(height));
    ReportVideoFrame(&frame, key);
  } catch (const std::exception& e) {
    ZARN_LOG(LogLevel::Info) << "rtcinf    "
                             << AnsiToUtf8String(
                                    nlohmann::json{{"func", "CZegoEngine::ShowVideoData"}, {"error", e.what()}}.dump());
  } catch (...) {
    ZARN_LOG(LogLevel::Info)
        << "rtcinf    "
        << AnsiToUtf8String(
               nlohmann::json{{"func", "CZegoEngine::ShowVideoData"}, {"exception", "exception ..."}}.dump());
  }
}

}  // namespace zarn
