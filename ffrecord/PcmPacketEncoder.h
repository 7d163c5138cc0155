#pragma once
// Encodes PCM with the codec of a stream that is otherwise copied packet by
// packet, so that inserted sound and silence decode like the rest of it.
// One object per piece of sound: Open, Encode or EncodeSilence, done. It hands
// back everything the codec produced, held-back packets included.
#include <vector>

#include "ffrecord/FFmpegPtr.h"

namespace zarn::ffrecord {

class PcmPacketEncoder {
 public:
  // An encoder for the codec, rate and channels of that stream.
  bool Open(const AVCodecParameters* stream);
  // Encodes PCM of any rate, channel count and format (converted first when it
  // differs from the stream's). False when it could not be converted: nothing
  // was encoded then.
  bool Encode(const uint8_t* pcm, int samples, int rate, int channels, int format,
              std::vector<PacketPtr>* packets);
  void EncodeSilence(int64_t samples, std::vector<PacketPtr>* packets);

  // Time base of the packets' time stamps and durations.
  AVRational TimeBase() const { return AVRational{1, context_->sample_rate}; }
  int SampleRate() const { return context_->sample_rate; }
  // Samples per channel that every packet decodes to; 0 when packets vary.
  int FixedFrameSize() const { return fixedFrameSize_; }

 private:
  // Samples from the planes (silence when there are none) in whole frames,
  // then the codec drained.
  void EncodeFrames(uint8_t* const* planes, int64_t samples, std::vector<PacketPtr>* packets);
  void ReceiveAll(std::vector<PacketPtr>* packets);

  CodecContextPtr context_;
  FramePtr frame_;
  int frameSize_ = 0;
  int fixedFrameSize_ = 0;
  bool shortLastFrame_ = false;
};

}  // namespace zarn::ffrecord
