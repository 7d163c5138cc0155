/*
 * Builds test formats, makes synthetic tone data and measures a tone in decoded output. MakeFormat
 * derives the byte layout from channels, rate and sample format. ToneSource writes successive
 * chunks of a sine into that layout and keeps its sample index from one call to the next.
 * MeasureTone runs a Goertzel filter over one channel of interleaved 16-bit samples to rate how
 * much of its energy lies at one frequency.
 */
#pragma once
// Synthetic capture data: a sine tone in any interleaved PCM layout the
// pipeline accepts, with the phase carried across chunks.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "audio-recorder/AudioCapture/AudioFormat.h"

namespace zarn::audio::test {
constexpr double kPi = 3.14159265358979323846;
}

namespace zarn::audio::test {

inline AudioFormat MakeFormat(int channels, int rate, int sample_format, int bits = 0) {
  AudioFormat f;
  f.channels = channels;
  f.sampleRate = rate;
  f.sampleFormat = sample_format;
  // The width defaults by sample format: 8 for U8, 16 for S16, 64 for double and 32 for every
  // other format, float and S32 included; a nonzero bits overrides it, as for packed 24-bit.
  if (bits == 0) {
    switch (sample_format) {
      case kSampleU8: bits = 8; break;
      case kSampleS16: bits = 16; break;
      case kSampleDouble: bits = 64; break;
      default: bits = 32;
    }
  }
  f.bitsPerSample = bits;
  // Example: 2 channels at 24 bits give blockAlign 6, and at 48000 Hz that makes bytesPerSecond
  // 288000.
  f.blockAlign = channels * bits / 8;
  f.bytesPerSecond = rate * f.blockAlign;
  return f;
}

inline TargetAudioFormat MakeTarget(int channels, int rate, int bit_rate = 16000) {
  TargetAudioFormat t;
  t.channels = channels;
  t.sampleRate = rate;
  t.sampleFormat = kSampleS16;
  t.bitRate = bit_rate;
  return t;
}

class ToneSource {
 public:
  // The tone goes to the channels set in channel_mask (bit 0 = first channel); others are silent.
  ToneSource(const AudioFormat& format, double frequency, double amplitude, uint32_t channel_mask = 0xFFFFFFFF)
      : format_(format), frequency_(frequency), amplitude_(amplitude), mask_(channel_mask) {}

  std::vector<uint8_t> Next(int frames) {
    std::vector<uint8_t> out(static_cast<size_t>(frames) * format_.blockAlign);
    uint8_t* p = out.data();
    // Bytes per sample come from blockAlign, so a 24-bit S32 format gives 3 and Put packs three
    // bytes.
    const int bytes = format_.blockAlign / format_.channels;
    for (int i = 0; i < frames; ++i, ++index_) {
      // index_ keeps counting across calls, so consecutive chunks join without a phase jump.
      const double v = amplitude_ * std::sin(2.0 * kPi * frequency_ * static_cast<double>(index_) / format_.sampleRate);
      for (int c = 0; c < format_.channels; ++c, p += bytes) {
        const double s = (mask_ >> c) & 1 ? v : 0.0;
        Put(p, s, bytes);
      }
    }
    return out;
  }

  const AudioFormat& format() const { return format_; }

 private:
  void Put(uint8_t* p, double s, int bytes) const {
    switch (format_.sampleFormat) {
      // Unsigned samples are offset so that 0.0 maps to 128; at amplitude 0.5 the peak is 128 +
      // 63.5, which lround takes to 192.
      case kSampleU8: *p = static_cast<uint8_t>(std::lround(128 + s * 127)); break;
      case kSampleS16: {
        int16_t v = static_cast<int16_t>(std::lround(s * 32767));
        std::memcpy(p, &v, 2);
        break;
      }
      case kSampleFloat: {
        float v = static_cast<float>(s);
        std::memcpy(p, &v, 4);
        break;
      }
      case kSampleDouble: std::memcpy(p, &s, 8); break;
      case kSampleS32:
        if (bytes == 3) {
          // Packed 24-bit is written little-endian, low byte first, and scaled to 8388607, the
          // largest 24-bit value.
          int32_t v = static_cast<int32_t>(std::lround(s * 8388607));
          p[0] = static_cast<uint8_t>(v);
          p[1] = static_cast<uint8_t>(v >> 8);
          p[2] = static_cast<uint8_t>(v >> 16);
        } else {
          int32_t v = static_cast<int32_t>(std::llround(s * 2147483647.0));
          std::memcpy(p, &v, 4);
        }
        break;
      default: break;
    }
  }

  AudioFormat format_;
  double frequency_;
  double amplitude_;
  uint32_t mask_;
  int64_t index_ = 0;
};

// Share of a 16-bit channel's energy at `frequency` (Goertzel), 0..1, and its RMS in full-scale units.
struct ToneMeasure {
  double purity = 0;
  double rms = 0;
};

inline ToneMeasure MeasureTone(const int16_t* samples, size_t frames, int channels, int channel, int rate,
                               double frequency) {
  ToneMeasure m;
  if (frames == 0) return m;
  const double w = 2.0 * kPi * frequency / rate;
  const double coeff = 2.0 * std::cos(w);
  double s1 = 0, s2 = 0, energy = 0;
  for (size_t i = 0; i < frames; ++i) {
    // Dividing by 32768 puts full scale near 1.0; channel selects one lane of the interleaved
    // frames.
    const double x = samples[i * channels + channel] / 32768.0;
    energy += x * x;
    const double s0 = x + coeff * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;  // |X(f)|^2
  // A pure tone of amplitude A over N samples has |X|^2 = (A N / 2)^2 and energy A^2 N / 2.
  m.purity = energy > 0 ? (2.0 * power / frames) / energy : 0;
  // Example: a sine of amplitude 0.5 gives an rms near 0.354.
  m.rms = std::sqrt(energy / frames);
  return m;
}

}  // namespace zarn::audio::test
