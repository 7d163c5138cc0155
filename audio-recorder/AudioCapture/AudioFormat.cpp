#include "audio-recorder/AudioCapture/AudioFormat.h"

#include <cstring>
#include <sstream>

namespace zarn::audio {
namespace {

// {0000000X-0000-0010-8000-00AA00389B71}: the KSDATAFORMAT subtypes of the wave tags.
bool IsWaveSubtype(const GUID& g, unsigned long tag) {
  static const unsigned char kTail[8] = {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  return g.Data1 == tag && g.Data2 == 0x0000 && g.Data3 == 0x0010 && std::memcmp(g.Data4, kTail, 8) == 0;
}

int32_t StoredBytesPerSample(const AudioFormat& f) {
  if (IsPacked24(f)) return 3;
  switch (f.sampleFormat) {
    case kSampleU8: return 1;
    case kSampleS16: return 2;
    case kSampleS32:
    case kSampleFloat: return 4;
    case kSampleDouble: return 8;
    default: return 0;
  }
}

}  // namespace

int32_t BitsForSampleFormat(int32_t sample_format, int32_t given) {
  switch (sample_format) {
    case 0:
    case 5: return 8;
    case 1:
    case 6: return 16;
    case 2:
    case 7: return 32;
    default: return given;
  }
}

void DeriveOutputFields(AudioFormat* f) {
  f->bitsPerSample = BitsForSampleFormat(f->sampleFormat, f->bitsPerSample);
  f->blockAlign = static_cast<uint8_t>(f->channels) * f->bitsPerSample / 8;
  f->bytesPerSecond = f->sampleRate * f->blockAlign;
}

bool IsPacked24(const AudioFormat& f) {
  return f.sampleFormat == kSampleS32 && f.bitsPerSample == 24 && f.channels > 0 && f.blockAlign == f.channels * 3;
}

bool IsUsableSourceFormat(const AudioFormat& f, std::string* why) {
  auto fail = [&](const char* text) {
    if (why) *why = text;
    return false;
  };
  if (f.channels < 1 || f.channels > 8) return fail("channel count out of range");
  if (f.sampleRate <= 0) return fail("sample rate not positive");
  int32_t bytes = StoredBytesPerSample(f);
  if (bytes == 0) return fail("sample format not interleaved PCM");
  if (f.blockAlign != bytes * f.channels) return fail("block align does not match channels and sample width");
  return true;
}

bool SameLayout(const AudioFormat& a, const AudioFormat& b) {
  return a.channels == b.channels && a.sampleRate == b.sampleRate && a.sampleFormat == b.sampleFormat &&
         a.blockAlign == b.blockAlign;
}

bool AudioFormatFromWaveFormat(const WAVEFORMATEX* wave, AudioFormat* out) {
  if (!wave || !out) return false;
  bool is_float = false;
  int32_t container_bits = wave->wBitsPerSample;
  if (wave->wFormatTag == WAVE_FORMAT_PCM) {
  } else if (wave->wFormatTag == WAVE_FORMAT_IEEE_FLOAT) {
    is_float = true;
  } else if (wave->wFormatTag == WAVE_FORMAT_EXTENSIBLE && wave->cbSize >= 22) {
    const auto* ext = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(wave);
    if (IsWaveSubtype(ext->SubFormat, 3))
      is_float = true;
    else if (!IsWaveSubtype(ext->SubFormat, 1))
      return false;
  } else {
    return false;
  }

  int32_t sample_format = kSampleUnknown;
  int32_t bits = container_bits;
  if (is_float) {
    if (container_bits == 32)
      sample_format = kSampleFloat;
    else if (container_bits == 64)
      sample_format = kSampleDouble;
  } else if (container_bits == 8) {
    sample_format = kSampleU8;
  } else if (container_bits == 16) {
    sample_format = kSampleS16;
  } else if (container_bits == 24) {
    sample_format = kSampleS32;  // packed, widened by the sink
    bits = 24;
  } else if (container_bits == 32) {
    // 24 valid bits in a 32-bit container are left-justified: plain 32-bit samples.
    sample_format = kSampleS32;
  }
  if (sample_format == kSampleUnknown) return false;

  out->channels = wave->nChannels;
  out->sampleRate = static_cast<int32_t>(wave->nSamplesPerSec);
  out->bitsPerSample = bits;
  out->blockAlign = wave->nBlockAlign;
  out->bytesPerSecond = static_cast<int32_t>(wave->nAvgBytesPerSec);
  out->sampleFormat = sample_format;
  return true;
}

std::string DescribeFormat(const AudioFormat& f) {
  std::ostringstream os;
  os << "channels:" << f.channels << " rate:" << f.sampleRate << " bits:" << f.bitsPerSample
     << " align:" << f.blockAlign << " fmt:" << f.sampleFormat;
  return os.str();
}

}  // namespace zarn::audio
