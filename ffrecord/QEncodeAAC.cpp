#include "ffrecord/QEncodeAAC.h"

#include "ffrecord/PcmBuffer.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libavutil/samplefmt.h>
}

namespace zarn::ffrecord {

namespace {

// Codecs that take any block length still get blocks of this size.
constexpr int kVariableFrameSize = 10000;

FramePtr MakeAudioFrame(AVSampleFormat format, const AVChannelLayout& layout, int rate, int samples) {
  FramePtr f(av_frame_alloc());
  if (!f) return f;
  f->format = format;
  f->sample_rate = rate;
  f->nb_samples = samples;
  if (av_channel_layout_copy(&f->ch_layout, &layout) < 0) return nullptr;
  if (samples > 0 && av_frame_get_buffer(f.get(), 0) < 0) return nullptr;
  return f;
}

}  // namespace

int QEncodeAAC::Open(int sampleRate, int channels, AVFormatContext* container, int codecId, int inputFormat) {
  if (opened_ || sampleRate <= 0 || channels <= 0 || !container) return -1;
  Close();
  sample_rate_ = sampleRate;
  channels_ = channels;
  codec_id_ = codecId;

  if (!AddStream(container, codecId)) return -1;
  AVCodecContext* c = context_.get();
  c->sample_fmt = codec_->sample_fmts ? codec_->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
  c->bit_rate = 16000;
  c->sample_rate = sampleRate;
  // Mono and stereo as usual; other counts get their default layout so that
  // the layout always describes as many channels as the caller's blocks carry.
  av_channel_layout_default(&c->ch_layout, channels);
  stream_->time_base = AVRational{1, sampleRate};
  c->time_base = stream_->time_base;

  int rc = avcodec_open2(c, codec_, nullptr);
  if (rc < 0) return rc;

  frame_size_ = (codec_->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) ? kVariableFrameSize : c->frame_size;
  if (frame_size_ <= 0) return -1;

  if (inputFormat != c->sample_fmt) {
    if (!IsKnownSampleFormat(inputFormat)) return -1;
    input_frame_ = MakeAudioFrame(static_cast<AVSampleFormat>(inputFormat), c->ch_layout, sampleRate, frame_size_);
    if (!input_frame_) return -1;
    swr_ = std::make_unique<QAudioSwr>();
    if (!swr_->Init(sampleRate, channels, inputFormat, sampleRate, channels, c->sample_fmt)) return -1;
  }

  frame_ = MakeAudioFrame(c->sample_fmt, c->ch_layout, sampleRate, frame_size_);
  if (!frame_) return -1;

  rc = avcodec_parameters_from_context(stream_->codecpar, c);
  if (rc < 0) return rc;
  input_format_ = inputFormat;
  opened_ = true;
  return 0;
}

void QEncodeAAC::Close() {
  IEncoder::Close();
  swr_.reset();
  input_frame_.reset();
  sample_rate_ = channels_ = frame_size_ = 0;
  samples_converted_ = 0;
  opened_ = false;
  input_format_ = -1;
}

bool QEncodeAAC::EncodeAudio(const uint8_t* samples) {
  if (!opened_ || !samples) return false;
  AVFrame* target = swr_ ? input_frame_.get() : frame_.get();
  if (av_frame_make_writable(target) < 0) return false;

  // One block in one buffer: interleaved, or for planar formats the channel
  // planes one after another; never as interleaved into the first plane.
  PcmPlanes planes;
  const auto format = static_cast<AVSampleFormat>(input_format_);
  if (!PcmBuffer::PlanesOf(samples, frame_size_, channels_, format, &planes)) return false;
  av_samples_copy(target->extended_data, const_cast<uint8_t* const*>(planes.data()), 0, 0, frame_size_, channels_,
                  format);
  target->pts = next_pts_;
  next_pts_ += frame_size_;

  if (av_frame_make_writable(frame_.get()) < 0) return false;
  int converted = frame_size_;
  if (swr_) {
    converted = frame_->nb_samples;
    if (!swr_->Convert(const_cast<const uint8_t**>(input_frame_->extended_data), frame_size_, frame_->extended_data,
                       &converted))
      return false;
    // Same rate on both sides: the converter hands back the whole block.
    if (converted != frame_size_) return false;
  }
  frame_->pts = av_rescale_q(samples_converted_, AVRational{1, sample_rate_}, context_->time_base);
  samples_converted_ += converted;
  return SendFrame(frame_.get());
}

}  // namespace zarn::ffrecord
