#pragma once
// Audio resampler: converts PCM between rates, channel counts and sample formats.
// Exported as IAudioSwr, and used inside the AAC encoder and the raw-audio muxer.
// Runs no thread; one caller thread at a time.
#include "ffrecord/FFmpegPtr.h"
#include "ffrecord/QFFmpegRecord.h"

namespace zarn::ffrecord {

class QAudioSwr final : public IAudioSwr {
 public:
  QAudioSwr() = default;
  ~QAudioSwr() = default;
  QAudioSwr(const QAudioSwr&) = delete;
  QAudioSwr& operator=(const QAudioSwr&) = delete;

  bool Init(int inRate, int inChannels, int inFormat, int outRate, int outChannels, int outFormat) override;
  bool Convert(const uint8_t** in, int inSamples, uint8_t** out, int* capacity) override;
  void Release() override;

  // Output samples that the next Convert of inSamples can produce at most.
  int NeededCapacity(int inSamples) const;
  // Hands out what the filter still holds after the last input; the produced
  // count, or -1.
  int Drain(uint8_t** out, int capacity);
  bool Initialised() const { return initialised_; }

 private:
  bool Setup(int inRate, int inChannels, int inFormat, int outRate, int outChannels, int outFormat);

  SwrContextPtr swr_;
  bool initialised_ = false;
  int in_rate_ = 0;
  int out_rate_ = 0;
  int in_channels_ = 0;
  int out_channels_ = 0;
  int in_format_ = -1;
  int out_format_ = -1;
};

}  // namespace zarn::ffrecord
