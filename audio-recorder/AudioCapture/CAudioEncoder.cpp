#include "audio-recorder/AudioCapture/CAudioEncoder.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <system_error>
#include <vector>

#include <glog/logging.h>

#include "audio-recorder/AudioCapture/AudioMixer.h"
#include "audio-recorder/AudioCapture/CAudioFileWriter.h"

namespace zarn::audio {
namespace {

constexpr int kPassMs = 200;
constexpr int kMaxBlockFrames = 5000;  // the unit the writer encodes at once
// A pass never asks for more than this, so a long stall of the clock (a
// suspended machine) is caught up over several calls instead of one huge buffer.
constexpr uint64_t kMaxPassSeconds = 10;

}  // namespace

CAudioEncoder::CAudioEncoder(IAudioClock* clock) : clock_(clock ? clock : TickAudioClock()) {}

CAudioEncoder::~CAudioEncoder() {
  stop_requested_ = true;
  started_ = false;
  thread_.Join();
  open_ = false;
  for (auto& kv : TakeAllSources()) DestroySourceEntry(kv.second);
}

SourceEntry* CAudioEncoder::CreateSourceEntry() {
  ++source_count_;
  return new EncoderSource();
}

void CAudioEncoder::DestroySourceEntry(SourceEntry* entry) {
  if (!entry) return;
  delete static_cast<EncoderSource*>(entry);
  --source_count_;
}

void CAudioEncoder::SetSourceFormat(SourceEntry* entry, const AudioFormat* format, bool flag) {
  if (!entry || !format) return;
  auto* e = static_cast<EncoderSource*>(entry);
  // Under the sink lock: the encoder thread may be converting this entry right now.
  std::lock_guard<CFastMutex> sink(lock_);
  {
    // Write reads the format on the capture's thread, under this lock.
    std::lock_guard<CFastMutex> input(e->lock);
    const bool changed = e->format.sampleFormat != kSampleUnknown &&
                         (!SameLayout(e->format, *format) || e->format.bitsPerSample != format->bitsPerSample);
    CAudioSink::SetSourceFormat(entry, format, flag);
    if (changed) {
      // Bytes still waiting were captured in the old format; converting them as the new one is noise.
      if (e->input.GetSize() || e->staging.GetSize())
        LOG(WARNING) << id_ << " source format changed, unconverted input dropped";
      e->input.SetSize(0);
      e->staging.SetSize(0);
    }
  }
  e->usable = e->resampler.Setup(*format, target_);
}

void CAudioEncoder::SetTargetFormat(const TargetAudioFormat* format) {
  if (!format) return;
  std::lock_guard<CFastMutex> sink(lock_);
  target_ = *format;
  DeriveOutputFields(&target_);
  trim_threshold_ = target_.bytesPerSecond / 20;
  for (auto& kv : sources_) {
    auto* e = static_cast<EncoderSource*>(kv.second);
    if (e->format.sampleFormat != kSampleUnknown) e->usable = e->resampler.Setup(e->format, target_);
  }
}

void CAudioEncoder::Write(const void* data, int bytes, int frames, SourceEntry* entry) {
  // The frame count is taken from the bytes when the data is converted, so a
  // count that disagrees with them cannot misalign the stream.
  (void)frames;
  if (!(open_ || started_) || !entry || bytes <= 0) return;
  auto* e = static_cast<EncoderSource*>(entry);
  if (!e->usable) return;
  std::lock_guard<CFastMutex> guard(e->lock);
  const size_t at = e->input.GetSize();
  if (e->input.Write(data, static_cast<size_t>(bytes)) < 0) {
    LOG(WARNING) << "mem alloc:audio stream copy frame is failed, mem alloc is error.";
    return;
  }
  // Zero bytes are full-scale negative in unsigned 8-bit: silence is 0x80 there.
  const uint8_t silence = SilenceByte(e->format);
  if (!data && silence != 0) std::memset(e->input.GetData() + at, silence, static_cast<size_t>(bytes));
}

bool CAudioEncoder::FillSilence(size_t bytes) {
  if (bytes > INT32_MAX) return false;
  const auto n = static_cast<int32_t>(bytes);
  if (silence_.GetSize() < n && silence_.Write(nullptr, n - silence_.GetSize()) < 0) {
    LOG(WARNING) << "mem alloc:fill mute stream for slice is failed, mem alloc is error.";
    return false;
  }
  // The output format's own silence: 0x80 for unsigned 8-bit samples.
  if (n > 0) std::memset(silence_.GetData(), SilenceByte(target_), bytes);
  return true;
}

int CAudioEncoder::SilenceResult(void** out, int bytes, int frames) {
  if (bytes > 0 && !FillSilence(static_cast<size_t>(bytes))) return 0;  // the frames stay due
  *out = silence_.GetData();
  return frames;
}

void CAudioEncoder::ConvertStaged(EncoderSource* e) {
  const size_t staged = e->staging.GetSize();
  const size_t align = static_cast<size_t>(e->format.blockAlign);
  if (staged == 0 || align == 0) return;
  const size_t frames = staged / align;
  uint8_t* data = e->staging.GetData();
  if (frames > 0) e->resampler.Convert(data, static_cast<int>(frames), &e->ring);
  // A partial frame waits for the rest of its bytes.
  const size_t rest = staged - frames * align;
  if (rest) std::memmove(data, data + frames * align, rest);
  e->staging.SetSize(rest);
}

int CAudioEncoder::Process(void** out, int bytes, int frames, bool flush) {
  return ProcessPass(out, bytes, frames, flush, bytes, false);
}

int CAudioEncoder::ProcessPass(void** out, int bytes, int frames, bool flush, int64_t due_bytes, bool cap) {
  const int64_t align = target_.blockAlign;
  if (source_count_ == 0 || align <= 0) return SilenceResult(out, bytes, frames);

  std::lock_guard<CFastMutex> sink(lock_);
  std::vector<EncoderSource*>& active = active_;
  active.clear();
  for (auto& kv : sources_) {
    auto* e = static_cast<EncoderSource*>(kv.second);
    {
      std::lock_guard<CFastMutex> input(e->lock);
      if (e->input.GetSize() > 0) {
        if (e->usable && e->staging.Write(e->input.GetData(), e->input.GetSize()) < 0)
          LOG(WARNING) << "mem alloc: write source data failed";
        e->input.SetSize(0);
      }
    }
    if (!e->usable) continue;
    ConvertStaged(e);
    active.push_back(e);
  }
  if (active.empty()) return SilenceResult(out, bytes, frames);

  // Align the sources on the shortest one; a source far ahead of what is due
  // (device clock faster than ours) loses its oldest bytes. What is due is the
  // whole backlog, not just this call's part of it: audio that piled up while
  // the writer stalled is real and stays.
  int64_t t = flush ? 0 : bytes;
  int64_t keep = std::max<int64_t>(due_bytes, bytes);
  for (EncoderSource* e : active) {
    int64_t avail = static_cast<int64_t>(e->ring.Used());
    if (!flush) {
      int64_t excess = avail - trim_threshold_ - keep;
      if (excess > 0) excess -= excess % align;
      if (excess > 0) {
        LOG(INFO) << id_ << " 擦除 " << excess;
        e->ring.Read(nullptr, static_cast<size_t>(excess));
        avail = static_cast<int64_t>(e->ring.Used());
      }
      t = std::min(t, avail);
      keep = std::min(keep, avail);
    } else {
      t = std::max(t, avail);
    }
  }
  // A capped flush takes no more than this call's part; the rest of the rings
  // is there for the next part.
  if (flush && cap) t = std::min<int64_t>(t, bytes);

  const int64_t frames_out = t / align;
  const size_t bytes_out = static_cast<size_t>(frames_out * align);
  if (frames_out == 0) return SilenceResult(out, bytes, frames);
  if (!output_.Resize(static_cast<size_t>(t))) {
    LOG(WARNING) << "mem alloc: swap set size is failed";
    return 0;
  }
  uint8_t* o = output_.GetData();
  const bool mixable = target_.sampleFormat == kSampleS16;
  if (active.size() > 1 && !mixable && !mix_refused_) {
    mix_refused_ = true;
    LOG(ERROR) << id_ << " cannot mix sources in " << DescribeFormat(target_)
               << "; only the first source is kept while several are attached";
  }
  if (active.size() == 1 || !mixable) {
    active[0]->ring.Read(o, bytes_out);
    if (flush && bytes_out < static_cast<size_t>(t)) std::memset(o + bytes_out, SilenceByte(target_), t - bytes_out);
    // The others are dropped alike, so that they stay aligned.
    for (size_t i = 1; i < active.size(); ++i)
      active[i]->ring.Read(nullptr, static_cast<size_t>(flush ? t : bytes_out));
  } else {
    if (!swap_.Resize(static_cast<size_t>(t))) {
      LOG(WARNING) << "mem alloc: swap2 set size is failed";
      return 0;
    }
    auto take = [&](EncoderSource* e, uint8_t* dst) {
      if (flush) {
        std::memset(dst, SilenceByte(target_), static_cast<size_t>(t));
        e->ring.Read(dst, static_cast<size_t>(t));
      } else {
        e->ring.Read(dst, bytes_out);
      }
    };
    take(active[0], o);
    for (size_t i = 1; i < active.size(); ++i) {
      take(active[i], swap_.GetData());
      MixSamplesAdaptive(reinterpret_cast<int16_t*>(o), reinterpret_cast<const int16_t*>(swap_.GetData()),
                         static_cast<int>(frames_out), target_.channels);
    }
  }
  *out = o;
  return static_cast<int>(frames_out);
}

void CAudioEncoder::Output(const void* data, int bytes, int frames) {
  if (!writer_) return;
  if (output_mode_ & kOutputMic)
    writer_->WriteMicSource(data, bytes, frames);
  else if (output_mode_ & kOutputSpeaker)
    writer_->WriteSpeakerSource(data, bytes, frames);
  else
    writer_->WriteEncoded(data, bytes, frames);
}

void CAudioEncoder::Start() {
  if (started_) return;
  // A thread left by Stop(false) ends at its next pass.
  thread_.Join();
  stop_requested_ = false;
  stop_time_ = 0.0;
  start_time_ = 0.0;
  started_ = true;
  if (!thread_.Start([this] { ThreadMain(); }, L"audio-encoder")) {
    started_ = false;
    LOG(ERROR) << id_ << " audio encoder thread not started: " << GetLastError();
  }
}

void CAudioEncoder::Stop(bool wait) {
  if (started_) {
    stop_requested_ = true;
    started_ = false;
    if (wait) thread_.Join();
  }
  Close();
}

void CAudioEncoder::Carry(uint64_t* secs, uint64_t* in_sec) const {
  const uint64_t rate = static_cast<uint64_t>(target_.sampleRate);
  while (*in_sec >= rate) {
    *in_sec -= rate;
    *secs += 1;
  }
}

void CAudioEncoder::Emit(uint64_t n, bool flush, uint64_t* secs, uint64_t* in_sec) {
  const int align = target_.blockAlign;
  const uint64_t cap = static_cast<uint64_t>(target_.sampleRate) * kMaxPassSeconds;
  while (n > 0) {
    const uint64_t chunk = std::min(n, cap);
    void* out = nullptr;
    int64_t got = ProcessPass(&out, static_cast<int>(chunk * align), static_cast<int>(chunk), flush,
                              static_cast<int64_t>(std::min<uint64_t>(n, INT32_MAX / align)) * align, true);
    if (flush) got = std::min<int64_t>(got, static_cast<int64_t>(chunk));
    if (got <= 0) return;  // stays due for the next pass
    const auto* bytes = static_cast<const uint8_t*>(out);
    for (int64_t done = 0; done < got; done += kMaxBlockFrames) {
      const int count = static_cast<int>(std::min<int64_t>(kMaxBlockFrames, got - done));
      Output(bytes + done * align, count * align, count);
    }
    *in_sec += static_cast<uint64_t>(got);
    Carry(secs, in_sec);

    uint64_t missing = chunk - static_cast<uint64_t>(got);
    if (missing > 0) {
      const size_t need = static_cast<size_t>(std::min<uint64_t>(missing, kMaxBlockFrames)) * align;
      if (!FillSilence(need)) return;
      for (uint64_t done = 0; done < missing; done += kMaxBlockFrames) {
        const int count = static_cast<int>(std::min<uint64_t>(kMaxBlockFrames, missing - done));
        Output(silence_.GetData(), count * align, count);
      }
      *in_sec += missing;
      Carry(secs, in_sec);
    }
    n -= chunk;
  }
}

void CAudioEncoder::ThreadMain() {
  if (!SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL))
    LOG(WARNING) << "init audio encoder thread  set properity is failed!!";
  const double t0 = clock_->Now();
  const uint64_t rate = target_.sampleRate > 0 ? static_cast<uint64_t>(target_.sampleRate) : 0;
  if (rate == 0 || target_.blockAlign <= 0)
    LOG(ERROR) << id_ << " audio encoder has no output format: " << DescribeFormat(target_);
  uint64_t secs = 0;    // whole seconds output, kept apart so the arithmetic does not drift
  uint64_t in_sec = 0;  // frames output within the current second
  bool stopping = false;
  for (;;) {
    clock_->Sleep(kPassMs);
    if (stop_requested_ || !started_) stopping = true;
    const double stop_time = stop_time_;
    if (stop_time > 0 && !stopping) continue;
    if (rate == 0 || target_.blockAlign <= 0) {
      if (stopping) return;
      continue;
    }
    // Measured from the common start once it is known, so that the file holds
    // exactly rate * (stop - start) frames.
    const double start = start_time_ > 0 ? start_time_.load() : t0;
    if (!stopping) {
      const double elapsed = clock_->Now() - start - static_cast<double>(secs);
      if (elapsed <= 0) continue;
      const uint64_t due = static_cast<uint64_t>(static_cast<double>(rate) * elapsed);
      if (due <= in_sec) continue;
      Emit(due - in_sec, false, &secs, &in_sec);
    } else {
      const double rem = stop_time - start - static_cast<double>(secs);
      if (rem > 0) {
        const uint64_t due = static_cast<uint64_t>(static_cast<double>(rate) * rem);
        if (due > in_sec) Emit(due - in_sec, true, &secs, &in_sec);
      }
      return;
    }
  }
}

}  // namespace zarn::audio
