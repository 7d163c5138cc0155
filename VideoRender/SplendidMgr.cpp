#include "VideoRender/SplendidMgr.h"

#include <cstring>

#include "Util/LogLine.h"
#include "Util/Minidump.h"
#include "VideoRender/PictureHelpers.h"

namespace zarn {

SplendidMgr& SplendidMgr::GetInstance() {
  static SplendidMgr recorder;
  return recorder;
}

SplendidMgr::SplendidMgr() : library_(LoadLibraryA("QFFmpegRecord.dll")) {
  if (!library_) return;
  create_swr_ = reinterpret_cast<CreateQAudioSwrFn>(GetProcAddress(library_.get(), "CreateQAudioSwr"));
  create_muxer_ = reinterpret_cast<CreateQVideoMuxerFn>(GetProcAddress(library_.get(), "CreateQVideoMuxer"));
}

SplendidMgr::~SplendidMgr() = default;

void SplendidMgr::SetMaxAiRecordNum(unsigned count) { max_ai_record_num_ = count; }

void SplendidMgr::SetLessonId(const std::string& text) {
  std::lock_guard<std::mutex> lock(task_lock_);
  lesson_id_ = text;
}

std::string SplendidMgr::lessonId() const {
  std::lock_guard<std::mutex> lock(task_lock_);
  return lesson_id_;
}

void SplendidMgr::StartRecordTask(const std::string& title, const RECT& snap,
                                  const std::vector<VideoRecordConfig>& panes, int duration_ms, int fps,
                                  int snap_interval_ms, bool ai_triggered) {
  // Clips are composed and encoded by the recorder's loops; until they run, a
  // request is recorded in the log only.
  ZARN_LOG(LogLevel::Info) << "record task requested: title " << title << " rect " << snap.left << "," << snap.top
                           << "," << snap.right << "," << snap.bottom << " panes " << panes.size() << " duration "
                           << duration_ms << " fps " << fps << " snapInterval " << snap_interval_ms << " ai "
                           << ai_triggered << (usable() ? "" : " (encoder library missing)");
}

void SplendidMgr::StopAll(uint8_t flag) {
  if (!usable()) return;
  std::lock_guard<std::mutex> lock(task_lock_);
  if (!recording_) return;
  int64_t now = static_cast<int64_t>(NowUnixMs());
  for (auto& entry : tasks_) {
    RecordTask& task = *entry.second;
    task.stopTime = now;
    task.stopFlag = flag;
    task.status = 201;
    if (task.stopEvent) SetEvent(task.stopEvent.get());
  }
  current_ = nullptr;
}

void SplendidMgr::PushAudio(const int16_t* samples, uint32_t count, uint8_t channels, int32_t sample_rate,
                            const std::string& user_id) {
  if (!usable() || !samples || count == 0 || channels == 0) return;
  std::lock_guard<std::mutex> lock(task_lock_);
  if (!recording_) return;
  for (auto& entry : tasks_) {
    auto found = entry.second->audio.find(user_id);
    if (found == entry.second->audio.end()) {
      UserAudio queue;
      queue.channels = channels;
      queue.sampleRate = sample_rate;
      found = entry.second->audio.emplace(user_id, std::move(queue)).first;
    }
    std::vector<int16_t>& out = found->second.samples;
    if (channels == 1) {
      out.insert(out.end(), samples, samples + count);
      continue;
    }
    out.reserve(out.size() + count);
    for (uint32_t i = 0; i < count; ++i) {
      int32_t sum = 0;
      for (uint8_t c = 0; c < channels; ++c) sum += samples[static_cast<size_t>(i) * channels + c];
      out.push_back(static_cast<int16_t>(sum / channels));
    }
  }
}

void SplendidMgr::PushVideoFrame(const uint8_t* pixels, int width, int height, int user_type, int bits_per_pixel) {
  if (!usable() || !pixels || width <= 0 || height <= 0) return;
  {
    std::lock_guard<std::mutex> lock(task_lock_);
    if (!recording_) return;
  }
  PictureSlot* slot = user_type == 1 ? &teacher_slot_ : user_type == 2 ? &student_slot_ : nullptr;
  if (!slot) return;
  uint32_t length = DibStride(width, bits_per_pixel) * static_cast<uint32_t>(height);
  std::lock_guard<std::mutex> lock(slot->lock);
  if (slot->capacity < length) {  // never shrinks
    slot->pixels.reset(new (std::nothrow) uint8_t[length]);
    slot->capacity = slot->pixels ? length : 0;
    if (!slot->pixels) return;
  }
  std::memcpy(slot->pixels.get(), pixels, length);
  slot->width = width;
  slot->height = height;
  slot->bitsPerPixel = bits_per_pixel;
}

}  // namespace zarn
