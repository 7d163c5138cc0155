/*
 * Encodes PCM with the codec of a copied stream. Open builds the encoder from the stream's
 * parameters. Encode converts foreign PCM with QAudioSwr into a PcmBuffer when rate, channels or
 * format differ. EncodeFrames then cuts the samples into frames, pads short ones with silence and
 * drains the codec at the end. ContinueSilence instead sends silent frames with its own running
 * pts and never drains, so later calls go on with the same codec. ReceiveAll collects every ready
 * packet after each send.
 */
#include "ffrecord/PcmPacketEncoder.h"

#include <algorithm>
#include <cstdint>

#include "ffrecord/PcmBuffer.h"
#include "ffrecord/QAudioSwr.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

namespace zarn::ffrecord {

namespace {

// Codecs that take any block length get blocks of this size (never 0: the
// encode loop must move on).
constexpr int kVariableFrameSize = 10000;

// Keeps the wanted format when the codec lists it or lists none at all; otherwise it takes the
// codec's first format, and Encode converts to it.
AVSampleFormat ChooseFormat(const AVCodec* codec, int wanted) {
  if (!codec->sample_fmts) return static_cast<AVSampleFormat>(wanted);
  for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f) {
    if (*f == wanted) return *f;
  }
  return codec->sample_fmts[0];
}

}  // namespace

bool PcmPacketEncoder::Open(const AVCodecParameters* stream) {
  const AVCodec* codec = avcodec_find_encoder(stream->codec_id);
  if (!codec || stream->sample_rate <= 0 || stream->ch_layout.nb_channels <= 0) return false;
  context_.reset(avcodec_alloc_context3(codec));
  if (!context_) return false;
  AVCodecContext* c = context_.get();
  c->sample_rate = stream->sample_rate;
  // An unspecified order carries only a count, so the codec gets the default layout for that many
  // channels.
  if (stream->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
    av_channel_layout_default(&c->ch_layout, stream->ch_layout.nb_channels);
  else if (av_channel_layout_copy(&c->ch_layout, &stream->ch_layout) < 0)
    return false;
  c->sample_fmt = ChooseFormat(codec, stream->format);
  if (stream->bit_rate > 0) c->bit_rate = stream->bit_rate;
  // With a time base of 1/rate, pts and durations count samples.
  c->time_base = AVRational{1, stream->sample_rate};
  if (avcodec_open2(c, codec, nullptr) < 0) return false;

  // Example: a codec with fixed 1024-sample frames gets frame_size_ = fixed_frame_size_ = 1024. A
  // variable-frame codec, or one reporting 0, gets blocks of 10000 with fixed_frame_size_ 0 and
  // may take a short last frame.
  const bool variable = codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE;
  frame_size_ = (variable || c->frame_size <= 0) ? kVariableFrameSize : c->frame_size;
  fixed_frame_size_ = (variable || c->frame_size <= 0) ? 0 : c->frame_size;
  short_last_frame_ = variable || (codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) || c->frame_size <= 0;

  frame_.reset(av_frame_alloc());
  if (!frame_) return false;
  frame_->format = c->sample_fmt;
  frame_->sample_rate = c->sample_rate;
  frame_->nb_samples = frame_size_;
  if (av_channel_layout_copy(&frame_->ch_layout, &c->ch_layout) < 0) return false;
  // The buffer holds frame_size_ samples, the most any later frame uses.
  return av_frame_get_buffer(frame_.get(), 0) >= 0;
}

bool PcmPacketEncoder::Encode(const uint8_t* pcm, int samples, int rate, int channels, int format,
                              std::vector<PacketPtr>* packets) {
  if (!context_ || !pcm || samples <= 0 || rate <= 0 || channels <= 0) return false;
  if (!IsKnownSampleFormat(format)) return false;
  const AVCodecContext* c = context_.get();
  const auto inFormat = static_cast<AVSampleFormat>(format);
  PcmPlanes in;
  if (!PcmBuffer::PlanesOf(pcm, samples, channels, inFormat, &in)) return false;

  const size_t before = packets->size();
  // When rate, channel count and format all match, the caller's planes go straight to the codec.
  if (rate == c->sample_rate && channels == c->ch_layout.nb_channels && inFormat == c->sample_fmt) {
    EncodeFrames(const_cast<uint8_t* const*>(in.data()), samples, packets);
    // True only when at least one packet came out.
    return packets->size() > before;
  }

  QAudioSwr swr;
  if (!swr.Init(rate, channels, format, c->sample_rate, c->ch_layout.nb_channels, c->sample_fmt)) return false;
  // Example: 4410 samples at 44100 into 48000 gives 4800 + 64 = 4864 samples of room.
  const int64_t room = static_cast<int64_t>(samples) * c->sample_rate / rate + 64;
  // Extra room for what the filter hands out once the input has ended.
  constexpr int kTail = 256;
  // room plus kTail must fit the int sample count Allocate and Convert take.
  if (room + kTail > INT32_MAX) return false;
  PcmBuffer out;
  if (!out.Allocate(static_cast<int>(room) + kTail, c->ch_layout.nb_channels, c->sample_fmt)) return false;
  // Only room samples are offered to Convert; the kTail samples behind them stay free for Drain.
  int produced = static_cast<int>(room);
  if (!swr.Convert(const_cast<const uint8_t**>(in.data()), samples, out.Planes(), &produced)) return false;
  // The tail planes start right behind the converted samples, so drained output follows them
  // without a gap.
  std::vector<uint8_t*> tail = out.PlanesFrom(produced);
  const int drained = swr.Drain(tail.data(), out.Samples() - produced);
  // A negative Drain result is ignored, and the converted samples still get encoded.
  if (drained > 0) produced += drained;
  if (produced > 0) EncodeFrames(out.Planes(), produced, packets);
  return packets->size() > before;
}

int64_t PcmPacketEncoder::PacketSamples(const AVPacket& packet) const {
  // Example: a packet with duration 0 from a 1024-sample codec counts as 1024. For variable codecs
  // fixed_frame_size_ is 0, so the duration alone counts.
  return std::max<int64_t>(packet.duration, fixed_frame_size_);
}

void PcmPacketEncoder::ContinueSilence(int64_t samples, std::vector<PacketPtr>* packets) {
  if (!context_ || samples <= 0) return;
  AVCodecContext* c = context_.get();
  AVFrame* f = frame_.get();
  const int channels = c->ch_layout.nb_channels;
  // A codec holds back a few frames at its start; one that gives nothing for
  // longer than that is not going to.
  constexpr int kMaxIdleFrames = 16;
  // covered counts samples in the packets received, not samples sent, because the codec holds
  // frames back.
  int64_t covered = 0;
  // Example: 3000 samples with 1024-sample frames end after packets covering 3072. The loop also
  // stops after 16 sends in a row that yield no packet.
  for (int idle = 0; covered < samples && idle < kMaxIdleFrames;) {
    // Whole frames where the codec has a frame size: the stream goes on, so no
    // frame here is the last one. Other codecs take exactly what is missing.
    const int n =
        fixed_frame_size_ > 0 ? frame_size_ : static_cast<int>(std::min<int64_t>(samples - covered, frame_size_));
    // The codec may still hold a reference to the frame's buffer from the last send.
    if (av_frame_make_writable(f) < 0) return;
    f->nb_samples = n;
    av_samples_set_silence(f->extended_data, 0, n, channels, c->sample_fmt);
    // silence_pts_ carries on across calls, so time stamps keep rising while the codec runs.
    f->pts = silence_pts_;
    if (avcodec_send_frame(c, f) < 0) return;
    silence_pts_ += n;
    const size_t before = packets->size();
    ReceiveAll(packets);
    for (size_t i = before; i < packets->size(); ++i) covered += PacketSamples(*(*packets)[i]);
    idle = packets->size() > before ? 0 : idle + 1;
  }
}

// Frame pts start at 0 on each call. After the final drain the codec takes no more frames.
void PcmPacketEncoder::EncodeFrames(uint8_t* const* planes, int64_t samples, std::vector<PacketPtr>* packets) {
  AVCodecContext* c = context_.get();
  AVFrame* f = frame_.get();
  const int channels = c->ch_layout.nb_channels;
  for (int64_t offset = 0; offset < samples;) {
    const int n = static_cast<int>(std::min<int64_t>(samples - offset, frame_size_));
    if (av_frame_make_writable(f) < 0) break;
    // A codec that cannot take a short last frame gets a full frame_size_ frame, with its end
    // padded with silence below.
    f->nb_samples = short_last_frame_ ? n : frame_size_;
    int filled = 0;
    // Null planes mean the whole frame is silence.
    if (planes) {
      av_samples_copy(f->extended_data, planes, 0, static_cast<int>(offset), n, channels, c->sample_fmt);
      filled = n;
    }
    if (filled < f->nb_samples)
      av_samples_set_silence(f->extended_data, filled, f->nb_samples - filled, channels, c->sample_fmt);
    f->pts = offset;
    if (avcodec_send_frame(c, f) < 0) break;
    // offset advances by the real samples n, not by the padded frame length, so the loop ends once
    // all input is sent.
    offset += n;
    ReceiveAll(packets);
  }
  // A null frame flushes the codec, so the packets it held back come out.
  if (avcodec_send_frame(c, nullptr) >= 0) ReceiveAll(packets);
}

void PcmPacketEncoder::ReceiveAll(std::vector<PacketPtr>* packets) {
  for (;;) {
    // Each packet gets its own allocation; an allocation failure ends collection like an empty
    // codec does.
    PacketPtr p(av_packet_alloc());
    if (!p || avcodec_receive_packet(context_.get(), p.get()) < 0) return;
    packets->push_back(std::move(p));
  }
}

}  // namespace zarn::ffrecord
