#pragma once
// Converts one source's interleaved PCM to an output format with libswresample.
// Packed 24-bit input is widened to 32-bit first; channel layouts follow the
// real channel count, so a 6-channel device is downmixed, not misread.
// Not locked: its owner serialises the calls.
#include <cstdint>
#include <string>

#include "ServiceUtil/MemBuffer.h"
#include "ServiceUtil/MemRingBuffer.h"
#include "audio-recorder/AudioCapture/AudioFormat.h"

struct SwrContext;

namespace zarn::audio {

class CSourceResampler {
 public:
  // The warnings logged when the conversion buffer or the output ring cannot grow.
  CSourceResampler(const char* swap_failure_text, const char* ring_failure_text)
      : swap_failure_text_(swap_failure_text), ring_failure_text_(ring_failure_text) {}
  ~CSourceResampler();
  CSourceResampler(const CSourceResampler&) = delete;
  CSourceResampler& operator=(const CSourceResampler&) = delete;

  // Prepares the conversion from `source` to `target`. False, logged, when the
  // source format cannot be converted; Convert then refuses every block.
  bool Setup(const AudioFormat& source, const AudioFormat& target);
  void Reset();
  bool ready() const { return ready_; }
  // True when the data needs converting; false when it is already in the target format.
  bool converts() const { return ctx_ != nullptr; }

  // Converts `frames` whole source frames and appends the output to `out`
  // (copies them unchanged when no conversion is needed). False when nothing
  // could be appended.
  bool Convert(const uint8_t* data, int frames, CMemRingBuffer* out);

 private:
  const char* swap_failure_text_;
  const char* ring_failure_text_;
  SwrContext* ctx_ = nullptr;
  bool ready_ = false;
  bool widen24_ = false;
  AudioFormat source_;
  AudioFormat target_;
  CMemBuffer widened_{16};
  CMemBuffer swap_{16};
};

}  // namespace zarn::audio
