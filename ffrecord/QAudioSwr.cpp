/*
 * Converts PCM between sample rates, channel counts and sample formats through one libswresample
 * context. Init runs Setup inside NoThrow with false as the fallback result. Setup checks the
 * arguments, builds default channel layouts, and allocates and initialises the context; only then
 * does it record the parameters and set initialised_. Convert checks the caller's room against
 * NeededCapacity, which also counts the samples still buffered in the resampler. Drain hands out
 * that buffered remainder, and Release deletes the object.
 */
#include "ffrecord/QAudioSwr.h"

#include <climits>

#include "ffrecord/NoThrow.h"
#include "ffrecord/PcmBuffer.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
}

namespace zarn::ffrecord {

bool QAudioSwr::Init(int inRate, int inChannels, int inFormat, int outRate, int outChannels, int outFormat) {
  return NoThrow(false, [&] { return Setup(inRate, inChannels, inFormat, outRate, outChannels, outFormat); });
}

bool QAudioSwr::Setup(int inRate, int inChannels, int inFormat, int outRate, int outChannels, int outFormat) {
  // A second Init on an initialised object is refused.
  if (initialised_) return false;
  // Format 0 (unsigned 8-bit) is refused like every other 0.
  if (inRate <= 0 || inChannels <= 0 || inFormat <= 0 || outRate <= 0 || outChannels <= 0 || outFormat <= 0)
    return false;
  if (!IsKnownSampleFormat(inFormat) || !IsKnownSampleFormat(outFormat)) return false;

  AVChannelLayout inLayout{}, outLayout{};
  av_channel_layout_default(&inLayout, inChannels);
  av_channel_layout_default(&outLayout, outChannels);
  SwrContext* raw = nullptr;
  const int rc = swr_alloc_set_opts2(&raw, &outLayout, static_cast<AVSampleFormat>(outFormat), outRate, &inLayout,
                                     static_cast<AVSampleFormat>(inFormat), inRate, 0, nullptr);
  // The temporary layouts are freed straight after the call, whether or not it succeeded.
  av_channel_layout_uninit(&inLayout);
  av_channel_layout_uninit(&outLayout);
  // The context is wrapped before the checks, so every early return below releases it through
  // SwrContextPtr.
  SwrContextPtr swr(raw);
  if (rc < 0 || !swr || swr_init(swr.get()) < 0) return false;

  // The members change only after swr_init succeeds, so a failed Init leaves the object
  // uninitialised and open to another Init.
  swr_ = std::move(swr);
  in_rate_ = inRate;
  out_rate_ = outRate;
  in_channels_ = inChannels;
  out_channels_ = outChannels;
  in_format_ = inFormat;
  out_format_ = outFormat;
  initialised_ = true;
  return true;
}

int QAudioSwr::NeededCapacity(int inSamples) const {
  if (!initialised_ || inSamples < 0) return -1;
  // What the filter still holds counts as input too.
  const int64_t pending = swr_get_delay(swr_.get(), in_rate_) + inSamples;
  // Rounds up, so the room is never short by a fraction. With no delay, 1024 samples from 44100 to
  // 48000 give 1024 * 48000 / 44100 = 1114.56, so 1115.
  const int64_t needed = av_rescale_rnd(pending, out_rate_, in_rate_, AV_ROUND_UP);
  return needed > INT_MAX ? -1 : static_cast<int>(needed);
}

bool QAudioSwr::Convert(const uint8_t** in, int inSamples, uint8_t** out, int* capacity) {
  if (!initialised_ || !in || !out || !capacity || inSamples <= 0 || *capacity <= 0) return false;
  const int needed = NeededCapacity(inSamples);
  // Refuse rather than truncate: the caller sizes for the worst case.
  if (needed < 0 || *capacity < needed) return false;
  // The output count passed is needed, not *capacity, so at most the worst case is written even
  // when the caller offered more room.
  const int produced = swr_convert(swr_.get(), out, needed, in, inSamples);
  if (produced < 0) return false;
  *capacity = produced;
  return true;
}

int QAudioSwr::Drain(uint8_t** out, int capacity) {
  if (!initialised_ || !out || capacity <= 0) return -1;
  // A null input with zero samples flushes what the resampler holds. The result is the library's
  // produced count, or its negative error.
  return swr_convert(swr_.get(), out, capacity, nullptr, 0);
}

void QAudioSwr::Release() { delete this; }

}  // namespace zarn::ffrecord
