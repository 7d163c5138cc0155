/*
 * Describes one PCM block with FFmpeg plane pointers. PlanesOf points into the caller's memory,
 * Allocate owns a block filled with silence, and PlanesFrom shifts those planes to a later sample.
 * Every layout uses alignment 1, so planes lie back to back with no padding, matching the
 * single-pointer block callers pass.
 */
#include "ffrecord/PcmBuffer.h"

extern "C" {
#include <libavutil/samplefmt.h>
}

namespace zarn::ffrecord {

namespace {

// Planes a block of that layout needs; 0 when the layout is not valid.
int PlaneCount(int channels, AVSampleFormat format) {
  if (channels <= 0) return 0;
  return av_sample_fmt_is_planar(format) ? channels : 1;
}

}  // namespace

bool IsKnownSampleFormat(int format) { return format >= 0 && format < AV_SAMPLE_FMT_NB; }

bool PcmBuffer::PlanesOf(const uint8_t* data, int samples, int channels, AVSampleFormat format, PcmPlanes* planes) {
  const int count = PlaneCount(channels, format);
  // The channel limit must hold before filling, because p has room for only kMaxPcmChannels
  // pointers.
  if (!data || samples <= 0 || count == 0 || channels > kMaxPcmChannels || !IsKnownSampleFormat(format)) return false;
  std::array<uint8_t*, kMaxPcmChannels> p{};
  if (av_samples_fill_arrays(p.data(), nullptr, data, channels, samples, format, 1) < 0) return false;
  // Slots past count are nulled; a packed format fills only slot 0.
  planes->fill(nullptr);
  for (int i = 0; i < count; ++i) (*planes)[static_cast<size_t>(i)] = p[static_cast<size_t>(i)];
  return true;
}

bool PcmBuffer::Allocate(int samples, int channels, AVSampleFormat format) {
  const int count = PlaneCount(channels, format);
  if (samples <= 0 || count == 0 || !IsKnownSampleFormat(format)) return false;
  // Alignment 1 gives the exact byte count, for example 1000 samples of stereo S16 take 4000
  // bytes.
  const int size = av_samples_get_buffer_size(nullptr, channels, samples, format, 1);
  if (size < 0) return false;
  // Signed and float formats are silent at 0; unsigned 8-bit at 0x80.
  const AVSampleFormat packed = av_get_packed_sample_fmt(format);
  bytes_.assign(static_cast<size_t>(size), packed == AV_SAMPLE_FMT_U8 ? 0x80 : 0);
  planes_.assign(static_cast<size_t>(count), nullptr);
  // The planes point into bytes_, so they stay valid only until the next Allocate.
  if (av_samples_fill_arrays(planes_.data(), nullptr, bytes_.data(), channels, samples, format, 1) < 0) return false;
  samples_ = samples;
  channels_ = channels;
  format_ = format;
  return true;
}

// Example: packed stereo S16 steps 2 × 2 = 4 bytes per sample, so offset 100 moves each pointer
// 400 bytes; planar float steps 4 bytes in every plane.
std::vector<uint8_t*> PcmBuffer::PlanesFrom(int sampleOffset) {
  // A planar plane holds one channel; a packed one all of them.
  const size_t step = static_cast<size_t>(av_get_bytes_per_sample(format_)) *
                      (av_sample_fmt_is_planar(format_) ? 1 : static_cast<size_t>(channels_));
  // A copy, so Planes() keeps pointing at the start of the block.
  std::vector<uint8_t*> planes(planes_);
  for (auto& p : planes) p += step * static_cast<size_t>(sampleOffset);
  return planes;
}

}  // namespace zarn::ffrecord
