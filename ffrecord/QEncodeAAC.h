#pragma once
// Audio stream encoder: blocks of PCM in the caller's sample format into AAC
// (or the container's default audio codec), one stream of the muxer's
// container. Converts to the codec's sample format with its own resampler when
// the two differ. Runs on the muxer's thread.
#include "ffrecord/IEncoder.h"
#include "ffrecord/QAudioSwr.h"

namespace zarn::ffrecord {

class QEncodeAAC : public IEncoder {
 public:
  // 0 on success; -1 when already open, for a zero rate or channel count, a
  // stream that cannot be added or a conversion that cannot be set up;
  // otherwise the codec library's negative error.
  int Open(int sampleRate, int channels, AVFormatContext* container, int codecId, int inputFormat);
  // Hands one block of FrameSize() samples per channel (in the input format
  // given to Open) to the codec; packets then come from ReceivePacket.
  bool EncodeAudio(const uint8_t* samples);
  void Close() override;

  bool IsOpen() const { return opened_; }
  // Samples per channel of one block; 0 while not open.
  int FrameSize() const { return opened_ ? frame_size_ : 0; }
  int SampleRate() const { return sample_rate_; }

 private:
  int sample_rate_ = 0;
  int channels_ = 0;
  int frame_size_ = 0;
  std::unique_ptr<QAudioSwr> swr_;
  FramePtr input_frame_;  // only when the caller's format is not the codec's
  int64_t samples_converted_ = 0;
  bool opened_ = false;
  int input_format_ = -1;
};

}  // namespace zarn::ffrecord
