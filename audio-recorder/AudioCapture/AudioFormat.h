#pragma once
// PCM format records passed between captures, sinks and file writers.
#include <windows.h>

#include <mmreg.h>

#include <cstdint>
#include <string>

namespace zarn::audio {

// Sample format numbers are FFmpeg's (AVSampleFormat), so a record can go
// straight to the resampler.
enum SampleFormatNumber : int32_t {
  kSampleUnknown = -1,
  kSampleU8 = 0,
  kSampleS16 = 1,
  kSampleS32 = 2,
  kSampleFloat = 3,
  kSampleDouble = 4,
  kSampleU8Planar = 5,
  kSampleS16Planar = 6,
  kSampleS32Planar = 7,
};

// Interleaved PCM. Packed 24-bit integer samples are described as
// sampleFormat kSampleS32 with bitsPerSample 24 and blockAlign = channels * 3:
// FFmpeg has no packed 24-bit format, so sinks widen them to 32 bits first.
struct AudioFormat {
  int32_t channels = 0;
  int32_t sampleRate = 0;
  int32_t bitsPerSample = 0;
  int32_t blockAlign = 0;
  int32_t bytesPerSecond = 0;
  int32_t sampleFormat = kSampleUnknown;
};

// The output format of encoders and file writers.
struct TargetAudioFormat : AudioFormat {
  int32_t bitRate = 0;  // bits per second (MP3)
};

// Width of a sample format: 0/5 -> 8, 1/6 -> 16, 2/7 -> 32; any other format keeps `given`.
int32_t BitsForSampleFormat(int32_t sample_format, int32_t given);

// Fills bitsPerSample (by the width rule), blockAlign and bytesPerSecond from
// channels, sampleRate and sampleFormat.
void DeriveOutputFields(AudioFormat* format);

bool IsPacked24(const AudioFormat& format);

// The byte that encodes silence: 0x80 for unsigned 8-bit samples, else 0.
inline uint8_t SilenceByte(const AudioFormat& format) { return format.sampleFormat == kSampleU8 ? 0x80 : 0; }

// True when a sink can take data in this format: 1..8 channels, a positive rate,
// an interleaved sample format it can convert and a blockAlign that matches them.
// `why` receives the reason when it cannot.
bool IsUsableSourceFormat(const AudioFormat& format, std::string* why);

bool SameLayout(const AudioFormat& a, const AudioFormat& b);

// Describes a device mix format exactly as it is delivered: float stays float,
// 24-bit stays 24-bit, the channel count is kept. False (format untouched) for
// tags that are neither PCM nor IEEE float.
bool AudioFormatFromWaveFormat(const WAVEFORMATEX* wave, AudioFormat* out);

std::string DescribeFormat(const AudioFormat& format);

}  // namespace zarn::audio
