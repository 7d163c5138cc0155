#pragma once
// Encodes PCM with the codec of a stream that is otherwise copied packet by
// packet, so that inserted sound and silence decode like the rest of it.
// For a piece of sound: Open, Encode, done; it hands back everything the codec
// produced, held-back packets included. For silence one encoder serves a whole
// recording: ContinueSilence keeps the codec running between calls.
#include <vector>

#include "ffrecord/FFmpegPtr.h"

namespace zarn::ffrecord {

class PcmPacketEncoder {
 public:
  // An encoder for the codec, rate and channels of that stream.
  bool Open(const AVCodecParameters* stream);
  // Encodes PCM of any rate, channel count and format (converted first when it
  // differs from the stream's), then drains the codec. False when nothing was
  // encoded: the PCM could not be converted or the codec refused it.
  bool Encode(const uint8_t* pcm, int samples, int rate, int channels, int format, std::vector<PacketPtr>* packets);
  // Silent packets that decode to at least that many samples, without draining
  // the codec, so the next call goes on where this one stopped.
  void ContinueSilence(int64_t samples, std::vector<PacketPtr>* packets);
  // Samples per channel one packet decodes to.
  int64_t PacketSamples(const AVPacket& packet) const;
  // The codec's own decoder configuration (empty when it has none).
  const AVCodecContext* Context() const { return context_.get(); }

  // Time base of the packets' time stamps and durations.
  AVRational TimeBase() const { return AVRational{1, context_->sample_rate}; }
  int SampleRate() const { return context_->sample_rate; }
  // Samples per channel that every packet decodes to; 0 when packets vary.
  int FixedFrameSize() const { return fixed_frame_size_; }

 private:
  // Samples from the planes (silence when there are none) in whole frames,
  // then the codec drained.
  void EncodeFrames(uint8_t* const* planes, int64_t samples, std::vector<PacketPtr>* packets);
  void ReceiveAll(std::vector<PacketPtr>* packets);

  CodecContextPtr context_;
  FramePtr frame_;
  int frame_size_ = 0;
  int fixed_frame_size_ = 0;
  bool short_last_frame_ = false;
  int64_t silence_pts_ = 0;
};

}  // namespace zarn::ffrecord
