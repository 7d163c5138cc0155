#include "ffrecord/QRawAudioMuxer.h"

#include <algorithm>
#include <new>

#include "ffrecord/NoThrow.h"
#include "ffrecord/PcmPacketEncoder.h"

extern "C" {
#include <libavutil/mathematics.h>
}

namespace zarn::ffrecord {

namespace {

constexpr AVRational kNanoseconds{1, 1000000000};
constexpr int64_t kNsPerMs = 1000000;
// Keeps ms-to-ns arithmetic far from overflow (about 31 years).
constexpr int64_t kMaxRequestMs = 1000000000000LL;

bool IsAdtsAac(const AVCodecParameters* p) { return p->codec_id == AV_CODEC_ID_AAC && p->extradata_size == 0; }

// The first audio packet of a source through the muxer's ADTS filter: the
// decoder configuration that its headers carry (object type, rate and channel
// configuration as written, a channel layout of its own included). The filter
// has then seen the start of the stream and strips any later packet alike.
bool AdtsConfig(const char* audioSource, int audioIndex, AVBSFContext* filter, std::vector<uint8_t>* config) {
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, audioSource, nullptr, nullptr) < 0) return false;
  InputContextPtr input(raw);
  if (audioIndex >= static_cast<int>(input->nb_streams)) return false;
  PacketPtr packet(av_packet_alloc());
  if (!packet) return false;
  while (av_read_frame(input.get(), packet.get()) >= 0) {
    if (packet->stream_index != audioIndex) {
      av_packet_unref(packet.get());
      continue;
    }
    if (av_bsf_send_packet(filter, packet.get()) < 0) return false;
    if (av_bsf_receive_packet(filter, packet.get()) < 0) return false;
    size_t size = 0;
    const uint8_t* side = av_packet_get_side_data(packet.get(), AV_PKT_DATA_NEW_EXTRADATA, &size);
    if (!side || size == 0) return false;
    config->assign(side, side + size);
    return true;
  }
  return false;
}

bool SetExtradata(AVCodecParameters* p, const uint8_t* data, size_t size) {
  auto* extra = static_cast<uint8_t*>(av_mallocz(size + AV_INPUT_BUFFER_PADDING_SIZE));
  if (!extra) return false;
  std::copy(data, data + size, extra);
  av_freep(&p->extradata);
  p->extradata = extra;
  p->extradata_size = static_cast<int>(size);
  return true;
}

}  // namespace

QRawAudioMuxer::QRawAudioMuxer() = default;
QRawAudioMuxer::~QRawAudioMuxer() { Close(); }

bool QRawAudioMuxer::Open(const char* outFile, const char* audioSource, int width, int height, int fps,
                          unsigned maxSeconds) {
  if (opened_ || !outFile || !audioSource || width <= 0 || height <= 0 || fps <= 0) return false;
  // 0 is kept as it comes: every picture is then past the maximum.
  max_seconds_ = maxSeconds;
  const bool ok = NoThrow(false, [&] {
    if (!OpenAll(outFile, audioSource, width, height, fps)) return false;
    stop_ = false;
    wake_count_ = 0;
    return worker_.Start([this] { WorkerLoop(); }, L"ffrecord-audio");
  });
  if (ok) {
    opened_ = true;
    return true;
  }
  NoThrowVoid([this] { Abandon(); });
  return false;
}

bool QRawAudioMuxer::OpenAll(const char* outFile, const char* audioSource, int width, int height, int fps) {
  if (!output_.Create(outFile)) return false;
  AVFormatContext* oc = output_.Context();
  if (video_.Open(width, height, fps, oc, oc->oformat->video_codec) != 0) return false;
  if (!OpenSource(audioSource)) return false;

  const AVStream* in = SourceStream();
  AVStream* out = avformat_new_stream(oc, nullptr);
  if (!out) return false;
  out->id = static_cast<int>(oc->nb_streams) - 1;
  out_audio_index_ = out->index;
  if (avcodec_parameters_copy(out->codecpar, in->codecpar) < 0) return false;
  out->codecpar->codec_tag = 0;  // the output format picks its own
  out->time_base = AVRational{1, in->codecpar->sample_rate > 0 ? in->codecpar->sample_rate : 1};

  encode_params_.reset(avcodec_parameters_alloc());
  if (!encode_params_ || avcodec_parameters_copy(encode_params_.get(), in->codecpar) < 0) return false;
  const int profile = in->codecpar->profile;
  if (in->codecpar->codec_id == AV_CODEC_ID_AAC && (profile == FF_PROFILE_AAC_HE || profile == FF_PROFILE_AAC_HE_V2)) {
    // HE-AAC decodes a core at half the rate (mono for v2) and doubles it; the
    // encoder here makes plain AAC, so it encodes at the core's rate and
    // channels: each of its packets then lasts as long as a source packet.
    encode_params_->sample_rate = in->codecpar->sample_rate / 2;
    if (profile == FF_PROFILE_AAC_HE_V2) av_channel_layout_default(&encode_params_->ch_layout, 1);
  }
  if (IsAdtsAac(in->codecpar) && !PrepareAdts(audioSource, out)) return false;

  video_packet_.reset(av_packet_alloc());
  if (!video_packet_) return false;
  return output_.Start();
}

bool QRawAudioMuxer::PrepareAdts(const char* audioSource, AVStream* out) {
  // An ADTS source carries its configuration in every packet's header, while
  // containers such as MP4 want it once, and raw packets.
  const AVBitStreamFilter* kind = av_bsf_get_by_name("aac_adtstoasc");
  AVBSFContext* raw = nullptr;
  if (!kind || av_bsf_alloc(kind, &raw) < 0) return false;
  adts_filter_.reset(raw);
  if (avcodec_parameters_copy(adts_filter_->par_in, SourceStream()->codecpar) < 0) return false;
  adts_filter_->time_base_in = SourceStream()->time_base;
  if (av_bsf_init(adts_filter_.get()) < 0) return false;

  std::vector<uint8_t> config;
  if (!AdtsConfig(audioSource, source_audio_index_, adts_filter_.get(), &config)) {
    // A source without a packet: everything will be encoded here, so the
    // encoder's own configuration describes the stream.
    PcmPacketEncoder encoder;
    if (!encoder.Open(encode_params_.get()) || encoder.Context()->extradata_size <= 0) return false;
    const AVCodecContext* c = encoder.Context();
    config.assign(c->extradata, c->extradata + c->extradata_size);
  }
  return SetExtradata(out->codecpar, config.data(), config.size());
}

bool QRawAudioMuxer::OpenSource(const char* audioSource) {
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, audioSource, nullptr, nullptr) < 0) return false;
  source_.reset(raw);
  if (avformat_find_stream_info(source_.get(), nullptr) < 0) return false;
  if (source_->nb_streams == 0) return false;
  for (unsigned i = 0; i < source_->nb_streams; ++i) {
    if (source_->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
      source_audio_index_ = static_cast<int>(i);
      break;
    }
  }
  if (source_audio_index_ < 0) return false;
  source_->flags |= AVFMT_FLAG_IGNDTS;
  return true;
}

void QRawAudioMuxer::Abandon() {
  source_.reset();
  video_.Close();
  // A failed Open leaves no file behind.
  output_.Discard();
  video_packet_.reset();
  encode_params_.reset();
  adts_filter_.reset();
  source_audio_index_ = out_audio_index_ = -1;
  opened_ = false;
}

AVStream* QRawAudioMuxer::SourceStream() const { return source_->streams[source_audio_index_]; }

AVStream* QRawAudioMuxer::OutputAudioStream() const { return output_.Context()->streams[out_audio_index_]; }

int64_t QRawAudioMuxer::TicksToNs(int64_t ticks) const {
  return av_rescale_q(ticks, OutputAudioStream()->time_base, kNanoseconds);
}

void QRawAudioMuxer::WriteVideoPackets() {
  AVPacket* p = video_packet_.get();
  while (video_.ReceivePacket(p)) {
    // Every picture lasts one frame, the last one too (the file would end at its start).
    if (p->duration <= 0) p->duration = 1;
    av_packet_rescale_ts(p, video_.GetCodecTimeBase(), video_.GetStreamTimeBase());
    p->stream_index = video_.GetStreamIndex();
    output_.Write(p);
  }
}

bool QRawAudioMuxer::WriteVideo(const uint8_t* y, int ySize, const uint8_t* u, int uSize, const uint8_t* v, int vSize) {
  NoThrowVoid([&] {
    if (!opened_) return;
    if (av_compare_ts(video_.GetNextPts(), video_.GetCodecTimeBase(), max_seconds_, AVRational{1, 1}) >= 0) return;
    {
      std::lock_guard<std::mutex> out(output_lock_);
      if (video_.EncodeYUV420P(y, ySize, u, uSize, v, vSize)) WriteVideoPackets();
    }
    std::lock_guard<std::mutex> packets(packet_lock_);
    WriteQueuedLocked();
  });
  return true;
}

void QRawAudioMuxer::WriteQueuedLocked() {
  std::lock_guard<std::mutex> out(output_lock_);
  while (!packets_.empty()) {
    output_.Write(packets_.front().get());
    packets_.pop_front();
  }
}

bool QRawAudioMuxer::RequestAudio(int64_t milliseconds) {
  NoThrowVoid([&] {
    if (!opened_) return;
    const int64_t ms = std::clamp(milliseconds, -kMaxRequestMs, kMaxRequestMs);
    const int64_t asked = ms * kNsPerMs;
    {
      std::lock_guard<std::mutex> lock(request_lock_);
      if (credit_ns_ >= asked) {
        credit_ns_ -= asked;
      } else {
        requests_.push_back(Request{asked - credit_ns_, requested_position_ms_.load()});
        credit_ns_ = 0;
      }
    }
    {
      std::lock_guard<std::mutex> lock(wake_lock_);
      ++wake_count_;
    }
    wake_.notify_one();
  });
  return true;
}

bool QRawAudioMuxer::SetAudioPosition(int64_t milliseconds) {
  requested_position_ms_.store(milliseconds);
  return true;
}

void QRawAudioMuxer::WorkerLoop() {
  for (;;) {
    bool stopping = true;
    NoThrowVoid([&] {
      std::unique_lock<std::mutex> lock(wake_lock_);
      wake_.wait(lock, [this] { return wake_count_ > 0 || stop_; });
      if (wake_count_ > 0) --wake_count_;
      stopping = stop_;
    });
    // Everything asked before a stop is still served.
    for (;;) {
      Request request{};
      const bool have = NoThrow(false, [&] {
        std::lock_guard<std::mutex> lock(request_lock_);
        if (requests_.empty()) return false;
        request = requests_.front();
        requests_.pop_front();
        return true;
      });
      if (!have) break;
      // A request that fails (no memory) is lost; the next one is tried.
      NoThrowVoid([&] { Serve(request); });
    }
    if (stopping) return;
  }
}

void QRawAudioMuxer::SeekSource(int64_t milliseconds) {
  for (unsigned i = 0; i < source_->nb_streams; ++i) {
    const AVRational tb = source_->streams[i]->time_base;
    const int64_t target = av_rescale_rnd(milliseconds, tb.den, 1000LL * tb.num, AV_ROUND_ZERO);
    av_seek_frame(source_.get(), static_cast<int>(i), target, AVSEEK_FLAG_ANY);
  }
}

bool QRawAudioMuxer::FilterAdts(AVPacket* packet) {
  if (!adts_filter_) return true;
  if (av_bsf_send_packet(adts_filter_.get(), packet) < 0) {
    av_packet_unref(packet);
    return false;
  }
  return av_bsf_receive_packet(adts_filter_.get(), packet) >= 0;
}

void QRawAudioMuxer::Serve(const Request& request) {
  if (request.positionMs != last_seek_ms_) {
    SeekSource(request.positionMs);
    last_seek_ms_ = request.positionMs;
  }
  // The request's own audio on the time line, in output ticks; sound that the
  // client inserts meanwhile does not count.
  int64_t placed = 0;
  int64_t servedNs = 0;
  if (request.durationNs > 0) {
    const AVStream* in = SourceStream();
    const AVRational inTb = in->time_base;
    const AVRational outTb = OutputAudioStream()->time_base;
    // A packet decodes to a whole codec frame, even one that a source trimmed
    // at its end; in the middle of this file it takes all of that time.
    const int64_t frameTicks =
        in->codecpar->frame_size > 0 && in->codecpar->sample_rate > 0
            ? av_rescale_q(in->codecpar->frame_size, AVRational{1, in->codecpar->sample_rate}, outTb)
            : 0;
    bool haveBase = false;
    int64_t base = 0;
    int64_t baseAt = 0;
    PacketPtr packet(av_packet_alloc());
    if (!packet) throw std::bad_alloc();
    while (servedNs < request.durationNs) {
      // Read and filter without the timeline lock: the client's own sound
      // goes on meanwhile.
      if (av_read_frame(source_.get(), packet.get()) < 0) {
        // End of the source or a read error: the rest is silence, and counts
        // as delivered.
        const int64_t covered = QueueSilence(request.durationNs - servedNs);
        servedNs = covered > 0 ? TicksToNs(placed + covered) : request.durationNs;
        break;
      }
      if (packet->stream_index != source_audio_index_ || !FilterAdts(packet.get())) {
        av_packet_unref(packet.get());
        continue;
      }
      const int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
      int64_t duration = packet->duration > 0 ? av_rescale_q(packet->duration, inTb, outTb) : 0;
      duration = std::max(duration, frameTicks);
      packet->stream_index = out_audio_index_;
      packet->pos = -1;
      packet->duration = duration;

      PacketPtr queued(av_packet_alloc());
      if (!queued) throw std::bad_alloc();
      av_packet_move_ref(queued.get(), packet.get());

      std::lock_guard<std::mutex> timeline(timeline_lock_);
      int64_t pts;
      if (ts == AV_NOPTS_VALUE) {
        pts = audio_end_;
      } else if (!haveBase) {
        // The first packet of a request always lands at the audio end,
        // whatever its own time stamp.
        haveBase = true;
        base = ts;
        baseAt = audio_end_;
        pts = baseAt;
      } else {
        pts = baseAt + av_rescale_q_rnd(ts - base, inTb, outTb,
                                        static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
      }
      // Never back over audio already on the time line: the file would refuse it.
      pts = std::max(pts, audio_end_);
      queued->pts = queued->dts = pts;
      placed += pts + duration - audio_end_;
      audio_end_ = pts + duration;
      servedNs = TicksToNs(placed);
      std::lock_guard<std::mutex> lock(packet_lock_);
      packets_.push_back(std::move(queued));
    }
  }
  // A request ends at a packet boundary; what one packet overshoots shortens
  // the next request.
  std::lock_guard<std::mutex> lock(request_lock_);
  credit_ns_ += servedNs - request.durationNs;
}

int64_t QRawAudioMuxer::QueueSilence(int64_t durationNs) {
  if (durationNs <= 0 || silence_failed_) return 0;
  if (!silence_) {
    // One encoder for all the silence of a recording, kept running.
    auto encoder = std::make_unique<PcmPacketEncoder>();
    if (!encoder->Open(encode_params_.get())) {
      silence_failed_ = true;
      return 0;
    }
    silence_ = std::move(encoder);
  }
  const int64_t samples = av_rescale_rnd(durationNs, silence_->SampleRate(), 1000000000LL, AV_ROUND_UP);
  Packets packets;
  silence_->ContinueSilence(samples, &packets);
  if (packets.empty()) return 0;
  std::lock_guard<std::mutex> timeline(timeline_lock_);
  const int64_t before = audio_end_;
  PlaceEncoded(&packets, *silence_);
  Enqueue(&packets);
  return audio_end_ - before;
}

void QRawAudioMuxer::PlaceEncoded(Packets* packets, const PcmPacketEncoder& encoder) {
  // One after the other from the audio end: the codec's own time stamps start
  // before its input (its priming delay) and would overlap what is there. The
  // codec shortens its last packet to the input's end, but that packet still
  // decodes to a whole frame, and more audio follows it here.
  const AVRational outTb = OutputAudioStream()->time_base;
  for (auto& p : *packets) {
    const int64_t samples = encoder.PacketSamples(*p);
    const int64_t duration = samples > 0 ? av_rescale_q(samples, encoder.TimeBase(), outTb) : 0;
    p->pts = p->dts = audio_end_;
    p->duration = duration;
    p->stream_index = out_audio_index_;
    audio_end_ += duration;
  }
}

void QRawAudioMuxer::Enqueue(Packets* packets) {
  std::lock_guard<std::mutex> lock(packet_lock_);
  for (auto& p : *packets) packets_.push_back(std::move(p));
  packets->clear();
}

bool QRawAudioMuxer::EncodeRawAudio(const uint8_t* pcm, int samples, int sampleRate, int channels, int sampleFormat) {
  return InsertSound(pcm, samples, sampleRate, channels, sampleFormat, false);
}

int64_t QRawAudioMuxer::KeepNearest(Packets* packets, const PcmPacketEncoder& encoder, int64_t targetNs) {
  int64_t totalNs = 0;
  std::vector<int64_t> lengths;
  for (const auto& p : *packets) {
    lengths.push_back(av_rescale_q(encoder.PacketSamples(*p), encoder.TimeBase(), kNanoseconds));
    totalNs += lengths.back();
  }
  // Trailing packets go while the sound ends nearer its length without them.
  while (!packets->empty() && 2 * (totalNs - targetNs) > lengths.back()) {
    totalNs -= lengths.back();
    lengths.pop_back();
    packets->pop_back();
  }
  return totalNs;
}

bool QRawAudioMuxer::InsertSound(const uint8_t* pcm, int samples, int sampleRate, int channels, int sampleFormat,
                                 bool last) {
  if (!opened_ || !pcm || samples <= 0 || sampleRate <= 0 || channels <= 0) return false;
  return NoThrow(false, [&] {
    PcmPacketEncoder encoder;
    if (!encoder.Open(encode_params_.get())) return false;
    Packets encoded;
    // PCM that cannot be converted, or that the codec refuses, is not
    // encoded: that is a failure, whichever step it was.
    if (!encoder.Encode(pcm, samples, sampleRate, channels, sampleFormat, &encoded)) return false;
    // The codec adds its priming and rounds up to whole packets: the sound
    // keeps its own length on the time line, to the nearest packet, so that
    // the audio stays as long as the pictures it goes with. What is left over
    // shortens (or lengthens) the next request; the last sound also makes up
    // for what the requests before it delivered beyond what was asked.
    const int64_t lengthNs = av_rescale(samples, 1000000000LL, sampleRate);
    int64_t targetNs = lengthNs;
    if (last) {
      std::lock_guard<std::mutex> lock(request_lock_);
      targetNs -= credit_ns_;
    }
    const int64_t keptNs = KeepNearest(&encoded, encoder, targetNs);
    if (!last) {
      std::lock_guard<std::mutex> lock(request_lock_);
      credit_ns_ += keptNs - lengthNs;
    }
    std::lock_guard<std::mutex> timeline(timeline_lock_);
    PlaceEncoded(&encoded, encoder);
    std::lock_guard<std::mutex> packets(packet_lock_);
    // What the worker queued lies before this sound on the time line.
    WriteQueuedLocked();
    std::lock_guard<std::mutex> out(output_lock_);
    for (auto& p : encoded) output_.Write(p.get());
    return true;
  });
}

void QRawAudioMuxer::StopWorker() {
  if (!worker_.Started()) return;
  {
    std::lock_guard<std::mutex> lock(wake_lock_);
    stop_ = true;
    ++wake_count_;
  }
  wake_.notify_one();
  worker_.Join();
}

bool QRawAudioMuxer::FinishWithRawAudio(const uint8_t* pcm, int samples, int sampleRate, int channels,
                                        int sampleFormat) {
  if (!opened_) return false;
  NoThrowVoid([this] {
    StopWorker();
    std::lock_guard<std::mutex> packets(packet_lock_);
    WriteQueuedLocked();
  });
  return InsertSound(pcm, samples, sampleRate, channels, sampleFormat, true);
}

void QRawAudioMuxer::Close() {
  NoThrowVoid([this] { CloseFile(); });
}

void QRawAudioMuxer::CloseFile() {
  if (!opened_) return;
  {
    std::lock_guard<std::mutex> out(output_lock_);
    if (video_.SendEndOfStream()) WriteVideoPackets();
  }
  StopWorker();
  source_.reset();
  output_.Finish();
  video_.Close();
  video_packet_.reset();
  {
    // Audio read but never followed by a picture is dropped.
    std::lock_guard<std::mutex> packets(packet_lock_);
    packets_.clear();
  }
  {
    std::lock_guard<std::mutex> lock(request_lock_);
    requests_.clear();
    credit_ns_ = 0;
  }
  silence_.reset();
  silence_failed_ = false;
  adts_filter_.reset();
  encode_params_.reset();
  source_audio_index_ = out_audio_index_ = -1;
  audio_end_ = 0;
  last_seek_ms_ = 0;
  // A reopened muxer starts at the beginning of its new source.
  requested_position_ms_.store(0);
  opened_ = false;
}

void QRawAudioMuxer::Release() { delete this; }

void* QRawAudioMuxer::ScalarDeletingDestructor(unsigned flags) {
  constexpr unsigned kFreeMemory = 1;
  if (flags & kFreeMemory)
    delete this;
  else
    this->~QRawAudioMuxer();
  return this;
}

}  // namespace zarn::ffrecord
