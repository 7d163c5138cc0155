// CZegoEngine: quality reports and recorded sound, on the SDK's threads.
#include <cmath>
#include <cstring>

#include "Messages/NetQualityMessage.h"
#include "Util/JsonLog.h"
#include "Util/LogLine.h"
#include "Util/MessageSender.h"
#include "Util/Minidump.h"
#include "VideoEngine/RoomContext.h"
#include "VideoEngine/Zego/ZegoEngine.h"
#include "VideoRender/SplendidMgr.h"

namespace zarn {

using nlohmann::json;

namespace {

constexpr int kQualityReported = 2;  // levels from this one on reach the host
constexpr int kPcm16 = 16;

// NaN and infinity become JSON null, so the logged event stays valid JSON.
json Number(double value) { return std::isfinite(value) ? json(value) : json(nullptr); }

NetQualityMessage QualityMessage(const std::string& user, uint64_t now) {
  CRoomContext& room = CRoomContext::GetInstance();
  NetQualityMessage message(CZegoEngine::kEngineWord, user);
  message.lessonId = room.GetLessonPlanId();
  // Unsigned arithmetic wraps, so a negative room offset still subtracts: now 1000 with offset
  // -200 gives 800.
  message.timestamps = now + static_cast<uint64_t>(room.GetTimeOffset());
  return message;
}

}  // namespace

// The stream is found under playingLock and held by shared pointer, so its record stays alive
// after the lock is released; unknown streams and streams with no user are ignored.
void CZegoEngine::OnPlayQualityUpdate(const char* stream_id, ZEGO::AV::ZegoPlayQuality quality) {
  uint64_t now = NowUnixMs();
  SharedStream stream;
  {
    std::lock_guard<std::mutex> lock(playingLock);
    std::string id = stream_id ? stream_id : "";
    for (const SharedStream& s : playingStreams) {
      if (id != s->szStreamId) continue;
      stream = s;
      break;
    }
  }
  if (!stream) return;
  std::string user = BareUserId(stream->szUserId);
  if (user.empty()) return;
  // log_now gates only the periodic info line; high levels below are logged and sent whatever it
  // says.
  bool log_now = CRoomContext::GetInstance().UpdateUserStamp(user, now, static_cast<uint64_t>(netQualityLogInterval()));
  // Levels from kQualityReported up always go to the event log and to the host. Lower levels
  // produce only the info line, and only when log_now is set; otherwise the function returns here.
  if (quality.quality >= kQualityReported) {
    json detail = {{"func", "CZegoEngine::OnPlayQualityUpdate"},
                   {"fps", Number(quality.fps)},
                   {"kbps", Number(quality.kbps)},
                   {"akbps", Number(quality.akbps)},
                   {"audioBreakRate", Number(quality.audioBreakRate)},
                   {"rtt", quality.rtt},
                   {"pktLostRate", quality.pktLostRate},
                   {"quality", quality.quality}};
    if (stream_id) detail["streamid"] = stream_id;
    LogEvent(detail);
  } else if (!log_now) {
    return;
  }
  NetQualityMessage message = QualityMessage(user, now);
  message.videoDelay = quality.rtt;
  // Audio delay comes from the SDK's delay field, video delay from rtt.
  message.audioDelay = quality.delay;
  message.videoLostRate = quality.pktLostRate;
  message.audiolostRate = quality.pktLostRate;
  message.netQuality = quality.quality;
  if (quality.quality >= kQualityReported) CMessageSender::GetInstance().SendMessage(message);
  if (log_now) ZARN_LOG(LogLevel::Info) << message.toJson();
}

void CZegoEngine::OnPublishQualityUpdate(const char* stream_id, ZEGO::AV::ZegoPublishQuality quality) {
  uint64_t now = NowUnixMs();
  // Publish quality is tracked under the local user's id, not a stream owner's.
  std::string user = CRoomContext::GetInstance().GetUserId(false);
  bool log_now = CRoomContext::GetInstance().UpdateUserStamp(user, now, static_cast<uint64_t>(netQualityLogInterval()));
  if (quality.quality < kQualityReported && !log_now) return;
  NetQualityMessage message = QualityMessage(user, now);
  message.videoDelay = quality.rtt;
  // The publish quality gives no separate audio delay, so rtt fills both.
  message.audioDelay = quality.rtt;
  message.videoLostRate = quality.pktLostRate;
  message.audiolostRate = quality.pktLostRate;
  // The level as reported, as for played streams and the other engines.
  message.netQuality = quality.quality;
  if (quality.quality >= kQualityReported) {
    json detail = {{"func", "CZegoEngine::OnPublishQualityUpdate"},
                   {"kps", Number(quality.fps)},
                   {"kbps", Number(quality.kbps)},
                   {"akbps", Number(quality.akbps)},
                   {"rtt", quality.rtt},
                   {"pklostrate", quality.pktLostRate},
                   {"quality", quality.quality}};
    if (stream_id) detail["streamid"] = stream_id;
    LogEvent(detail);
    CMessageSender::GetInstance().SendMessage(message);
  }
  if (log_now) ZARN_LOG(LogLevel::Info) << message.toJson();
}

void CZegoEngine::OnAudioRecordData(const unsigned char* data, int length, int sample_rate, int channels, int bit_depth,
                                    unsigned int) {
  // Only 16-bit PCM is passed on.
  if (bit_depth != kPcm16) {
    ZARN_LOG(LogLevel::Info) << "unsupported audio type";
    return;
  }
  // The 255 bound matches the uint8_t the channel count is narrowed to below.
  if (!data || length <= 0 || channels <= 0 || channels > 255) return;
  // Samples per channel = length / (2 * channels): 1920 bytes of stereo gives 480. Integer
  // division drops a trailing partial frame.
  uint32_t samples = static_cast<uint32_t>(length) / (2u * static_cast<uint32_t>(channels));
  if (samples == 0) return;
  SplendidMgr::GetInstance().PushAudio(reinterpret_cast<const int16_t*>(data), samples, static_cast<uint8_t>(channels),
                                       sample_rate, "mixed_user");
}

}  // namespace zarn
