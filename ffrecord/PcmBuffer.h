#pragma once
// PCM of one sample format held in one block: interleaved for packed formats,
// for planar formats one channel's plane after the other. This is how callers
// hand PCM through a single pointer.
#include <array>
#include <cstdint>
#include <vector>

#include "ffrecord/FFmpegPtr.h"

namespace zarn::ffrecord {

// A format value from a caller: one FFmpeg knows.
bool IsKnownSampleFormat(int format);

// The most channels a caller's PCM may have (the resampler's own limit).
constexpr int kMaxPcmChannels = 64;
// Plane pointers of one block, held without allocating: blocks come at the
// sample rate and a failed allocation must not end a write.
using PcmPlanes = std::array<const uint8_t*, kMaxPcmChannels>;

class PcmBuffer {
 public:
  // Plane pointers into memory the caller owns; false when the layout is invalid
  // or too large. Allocates nothing.
  static bool PlanesOf(const uint8_t* data, int samples, int channels, AVSampleFormat format, PcmPlanes* planes);

  // A zero-filled block (silence, for every format) of that many samples.
  bool Allocate(int samples, int channels, AVSampleFormat format);

  uint8_t** Planes() { return planes_.data(); }
  // The planes from that sample on (for writing behind what is already there).
  std::vector<uint8_t*> PlanesFrom(int sampleOffset);
  const uint8_t** ConstPlanes() { return const_cast<const uint8_t**>(planes_.data()); }
  int Samples() const { return samples_; }

 private:
  std::vector<uint8_t> bytes_;
  int channels_ = 0;
  AVSampleFormat format_ = AV_SAMPLE_FMT_NONE;
  std::vector<uint8_t*> planes_;
  int samples_ = 0;
};

}  // namespace zarn::ffrecord
