/*
 * Sets up a libswresample context from the source and target AudioFormat, and converts blocks of
 * frames into an output ring. No context is made when the two share a layout and the source is not
 * packed 24-bit. Setup always starts with Reset, so a failed setup leaves ready_ false and Convert
 * refuses every block. Packed 24-bit data is first widened into widened_, and converted output
 * passes through swap_ before it reaches the ring.
 */
#include "audio-recorder/AudioCapture/CSourceResampler.h"

#include <glog/logging.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/mathematics.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace zarn::audio {
namespace {

std::string AvErrorText(int code) {
  char text[4096] = {};
  av_strerror(code, text, sizeof(text));
  return text;
}

}  // namespace

CSourceResampler::~CSourceResampler() { Reset(); }

void CSourceResampler::Reset() {
  swr_free(&ctx_);
  ready_ = false;
  widen24_ = false;
}

bool CSourceResampler::Setup(const AudioFormat& source, const AudioFormat& target) {
  Reset();
  source_ = source;
  target_ = target;
  std::string why;
  if (!IsUsableSourceFormat(source, &why)) {
    LOG(ERROR) << "audio source format refused (" << why << "): " << DescribeFormat(source);
    return false;
  }
  if (!IsUsableSourceFormat(target, &why)) {
    LOG(ERROR) << "audio output format refused (" << why << "): " << DescribeFormat(target);
    return false;
  }
  widen24_ = IsPacked24(source);
  // Same layout and not 24-bit: no context is made and Convert copies bytes straight to the ring.
  if (!widen24_ && SameLayout(source, target)) {
    ready_ = true;
    return true;
  }

  AVChannelLayout in_layout{};
  AVChannelLayout out_layout{};
  av_channel_layout_default(&in_layout, source.channels);
  av_channel_layout_default(&out_layout, target.channels);
  int rc =
      swr_alloc_set_opts2(&ctx_, &out_layout, static_cast<AVSampleFormat>(target.sampleFormat), target.sampleRate,
                          &in_layout, static_cast<AVSampleFormat>(source.sampleFormat), source.sampleRate, 0, nullptr);
  av_channel_layout_uninit(&in_layout);
  av_channel_layout_uninit(&out_layout);
  if (rc >= 0) rc = swr_init(ctx_);
  if (rc < 0) {
    LOG(ERROR) << "audio resampler set-up failed: " << AvErrorText(rc) << " | " << DescribeFormat(source);
    // Frees any half-built context so ctx_ is null and ready_ false after a failure.
    Reset();
    return false;
  }
  ready_ = true;
  return true;
}

bool CSourceResampler::Convert(const uint8_t* data, int frames, CMemRingBuffer* out) {
  // Also refused before any successful Setup and for empty or null input.
  if (!ready_ || frames <= 0 || !data) return false;
  if (!ctx_) {
    // Passthrough length is frames times blockAlign: 480 frames of 4-byte frames append 1920
    // bytes.
    if (out->Write(data, static_cast<size_t>(frames) * source_.blockAlign) < 0) {
      LOG(WARNING) << ring_failure_text_;
      return false;
    }
    return true;
  }

  const uint8_t* input = data;
  if (widen24_) {
    // Little-endian 24-bit to the top of a 32-bit sample, so the scale stays full range.
    const size_t samples = static_cast<size_t>(frames) * source_.channels;
    widened_.SetSize(0);
    if (widened_.Write(nullptr, samples * 4) < 0) {
      LOG(WARNING) << swap_failure_text_;
      return false;
    }
    auto* wide = reinterpret_cast<uint32_t*>(widened_.GetData());
    for (size_t i = 0; i < samples; ++i) {
      const uint8_t* s = data + i * 3;
      // Source bytes 0x01 0x02 0x03 become 0x03020100; the low byte stays zero.
      wide[i] = (static_cast<uint32_t>(s[0]) << 8) | (static_cast<uint32_t>(s[1]) << 16) |
                (static_cast<uint32_t>(s[2]) << 24);
    }
    input = widened_.GetData();
  }

  // Room for the samples still held in the context plus this block, rounded up: 100 new frames
  // from 44100 to 48000 with no delay give 109.
  const int64_t capacity = av_rescale_rnd(swr_get_delay(ctx_, source_.sampleRate) + frames, target_.sampleRate,
                                          source_.sampleRate, AV_ROUND_UP);
  const int size = av_samples_get_buffer_size(nullptr, target_.channels, static_cast<int>(capacity),
                                              static_cast<AVSampleFormat>(target_.sampleFormat), 0);
  if (size <= 0) return false;
  if (!swap_.Resize(static_cast<size_t>(size))) {
    LOG(WARNING) << swap_failure_text_;
    return false;
  }
  uint8_t* out_planes[1] = {swap_.GetData()};
  const uint8_t* in_planes[1] = {input};
  int n = swr_convert(ctx_, out_planes, static_cast<int>(capacity), in_planes, frames);
  if (n < 0) {
    LOG(WARNING) << "av concert err:" << AvErrorText(n);
    return false;
  }
  const int bytes =
      av_samples_get_buffer_size(nullptr, target_.channels, n, static_cast<AVSampleFormat>(target_.sampleFormat), 1);
  // n may be 0 while the context holds back samples; that appends nothing and still counts as
  // success.
  if (bytes > 0 && out->Write(swap_.GetData(), static_cast<size_t>(bytes)) < 0) {
    LOG(WARNING) << ring_failure_text_;
    return false;
  }
  return true;
}

}  // namespace zarn::audio
