// Format records, the sink base class, the byte ring and the adaptive mixer.
#include <windows.h>

#include <mmreg.h>

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "audio-recorder/AudioCapture/AudioFormat.h"
#include "audio-recorder/AudioCapture/AudioMixer.h"
#include "audio-recorder/AudioCapture/CAudioSink.h"

namespace zarn::audio {
namespace {

// Builds a wave header the way a driver reports one. The block size is channels × bits / 8, so 6
// channels of 32 bits give 24 bytes, and bytes per second are rate × block. Only the extensible
// tag gets the 22-byte extension; its valid bits default to the container width, and the subtype
// goes in the GUID's first field.
WAVEFORMATEXTENSIBLE Wave(WORD tag, WORD channels, DWORD rate, WORD bits, int ext_subtype = 0, WORD valid = 0) {
  WAVEFORMATEXTENSIBLE w{};
  w.Format.wFormatTag = tag;
  w.Format.nChannels = channels;
  w.Format.nSamplesPerSec = rate;
  w.Format.wBitsPerSample = bits;
  w.Format.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  w.Format.nAvgBytesPerSec = rate * w.Format.nBlockAlign;
  if (tag == WAVE_FORMAT_EXTENSIBLE) {
    w.Format.cbSize = 22;
    w.Samples.wValidBitsPerSample = valid ? valid : bits;
    // {0000000X-0000-0010-8000-00AA00389B71}
    w.SubFormat = GUID{static_cast<unsigned long>(ext_subtype), 0, 0x10, {0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71}};
  }
  return w;
}

// Packed 24-bit and 24-in-32 data both map to the 32-bit signed format. Each keeps the header's
// bits and block size, 6 and 8 bytes for stereo. Every accepted header must also pass
// IsUsableSourceFormat.
TEST(AudioFormatFromWave, LabelsTheDataAsItIs) {
  const struct {
    const char* name;
    WAVEFORMATEXTENSIBLE wave;
    int sample_format, bits, channels, align;
  } cases[] = {
      {"pcm16 stereo", Wave(WAVE_FORMAT_PCM, 2, 44100, 16), kSampleS16, 16, 2, 4},
      {"pcm8 mono", Wave(WAVE_FORMAT_PCM, 1, 11025, 8), kSampleU8, 8, 1, 1},
      {"float stereo", Wave(WAVE_FORMAT_IEEE_FLOAT, 2, 48000, 32), kSampleFloat, 32, 2, 8},
      {"ext float 5.1", Wave(WAVE_FORMAT_EXTENSIBLE, 6, 48000, 32, 3), kSampleFloat, 32, 6, 24},
      {"ext pcm 24 packed", Wave(WAVE_FORMAT_EXTENSIBLE, 2, 48000, 24, 1), kSampleS32, 24, 2, 6},
      {"ext pcm 24 in 32", Wave(WAVE_FORMAT_EXTENSIBLE, 2, 96000, 32, 1, 24), kSampleS32, 32, 2, 8},
      {"pcm 24 packed", Wave(WAVE_FORMAT_PCM, 1, 44100, 24), kSampleS32, 24, 1, 3},
      {"ext pcm16 quad", Wave(WAVE_FORMAT_EXTENSIBLE, 4, 44100, 16, 1), kSampleS16, 16, 4, 8},
  };
  for (const auto& c : cases) {
    AudioFormat f;
    ASSERT_TRUE(AudioFormatFromWaveFormat(&c.wave.Format, &f)) << c.name;
    EXPECT_EQ(f.sampleFormat, c.sample_format) << c.name;
    EXPECT_EQ(f.bitsPerSample, c.bits) << c.name;
    EXPECT_EQ(f.channels, c.channels) << c.name;
    EXPECT_EQ(f.blockAlign, c.align) << c.name;
    EXPECT_EQ(f.sampleRate, static_cast<int32_t>(c.wave.Format.nSamplesPerSec)) << c.name;
    EXPECT_TRUE(IsUsableSourceFormat(f, nullptr)) << c.name;
  }
}

// The refused headers are an unsupported tag, an extensible subtype other than 1 or 3, 16-bit
// float and 12-bit integer. Each leaves the sample format at kSampleUnknown.
TEST(AudioFormatFromWave, RefusesWhatIsNotPcmOrFloat) {
  const WAVEFORMATEXTENSIBLE cases[] = {
      Wave(WAVE_FORMAT_ALAW, 1, 8000, 8),
      Wave(WAVE_FORMAT_EXTENSIBLE, 2, 48000, 16, 2),  // ADPCM subtype
      Wave(WAVE_FORMAT_IEEE_FLOAT, 2, 48000, 16),     // no 16-bit float
      Wave(WAVE_FORMAT_PCM, 2, 48000, 12),
  };
  for (const auto& w : cases) {
    AudioFormat f;
    EXPECT_FALSE(AudioFormatFromWaveFormat(&w.Format, &f)) << w.Format.wFormatTag << "/" << w.Format.wBitsPerSample;
    EXPECT_EQ(f.sampleFormat, kSampleUnknown);
  }
}

TEST(AudioFormatRules, WidthAndUsability) {
  // Codes 0, 6 and 7 have fixed widths and ignore the second argument; code 3 returns that
  // argument unchanged.
  EXPECT_EQ(BitsForSampleFormat(0, 99), 8);
  EXPECT_EQ(BitsForSampleFormat(6, 99), 16);
  EXPECT_EQ(BitsForSampleFormat(7, 99), 32);
  EXPECT_EQ(BitsForSampleFormat(3, 99), 99);  // float: as given

  AudioFormat f;
  f.channels = 2;
  f.sampleRate = 22050;
  f.sampleFormat = kSampleS16;
  // DeriveOutputFields fills the rest from channels, rate and format: 2 × 16 / 8 = 4 bytes a
  // frame, and 4 × 22050 = 88200 bytes a second.
  DeriveOutputFields(&f);
  EXPECT_EQ(f.bitsPerSample, 16);
  EXPECT_EQ(f.blockAlign, 4);
  EXPECT_EQ(f.bytesPerSecond, 88200);
  EXPECT_TRUE(IsUsableSourceFormat(f, nullptr));

  std::string why;
  // IsUsableSourceFormat checks the block size against channels and width and rejects zero
  // channels and planar data. It writes a reason when given a string.
  AudioFormat lying = f;
  lying.blockAlign = 8;  // 32-bit stereo layout claimed for 16-bit samples
  EXPECT_FALSE(IsUsableSourceFormat(lying, &why));
  EXPECT_FALSE(why.empty());
  AudioFormat none = f;
  none.channels = 0;
  EXPECT_FALSE(IsUsableSourceFormat(none, nullptr));
  AudioFormat planar = f;
  planar.sampleFormat = kSampleS16Planar;
  EXPECT_FALSE(IsUsableSourceFormat(planar, nullptr));
}

TEST(AudioSinkBase, SourceMapFollowsTheContract) {
  CAudioSink sink;
  EXPECT_FALSE(sink.IsOpen());
  sink.Open();
  sink.Close();  // no sources: only the flag
  EXPECT_FALSE(sink.IsOpen());

  AudioFormat a, b;
  a.channels = 1;
  b.channels = 2;
  // A repeated key returns the same entry with the newer format, so channels become 2. Removing an
  // unknown key changes nothing, and an Open/Close cycle with a source present empties the map.
  SourceEntry* first = sink.AddSource(5, &a);
  SourceEntry* again = sink.AddSource(5, &b);
  EXPECT_EQ(first, again);
  EXPECT_EQ(again->key, 5u);
  EXPECT_EQ(again->format.channels, 2);
  EXPECT_EQ(sink.GetSourceEntry(5), first);

  sink.RemoveSource(99);  // never added
  EXPECT_EQ(sink.GetSourceEntry(5), first);
  sink.Write(nullptr, 100, 25, first);  // the base ignores data
  sink.Write("abcd", 4, 1, first);
  sink.RemoveSource(5);
  EXPECT_EQ(sink.GetSourceEntry(5), nullptr);

  sink.AddSource(6, &a);
  sink.Open();
  sink.Close();
  EXPECT_EQ(sink.GetSourceEntry(6), nullptr);
  EXPECT_NE(NewSourceKey(), NewSourceKey());
}

// The first case is a plain sum, 1000 + 234 = 1234. In the second, 40000 clips to 32767 and lowers
// the gain, so the third sample, 100 + 100 = 200, comes out 198 while the gain recovers. In the
// stereo case the second channel's 1 + 1 = 2 becomes 1 under the lowered gain.
TEST(MixSamplesAdaptive, ClippedSumsStayInRangeAndTheGainRecovers) {
  const struct {
    std::vector<int16_t> a, b, want;
    int channels;
  } cases[] = {
      {{1000, -2000}, {234, 5}, {1234, -1995}, 1},
      // Clipping sets the gain to reach full scale; it recovers by 1/32 per sample.
      {{30000, 30000, 100}, {10000, 10000, 100}, {32767, 32767, 198}, 1},
      {{-30000, -20000}, {-10000, -20000}, {-32768, -32768}, 1},
      // The lowered gain also scales the next samples, of either channel.
      {{30000, 1, 30000, 1}, {30000, 1, 30000, 1}, {32767, 1, 32767, 1}, 2},
  };
  for (const auto& c : cases) {
    std::vector<int16_t> a = c.a;
    // The third argument counts frames, so the stereo case's four samples are two frames.
    MixSamplesAdaptive(a.data(), c.b.data(), static_cast<int>(a.size()) / c.channels, c.channels);
    EXPECT_EQ(a, c.want);
  }
}

}  // namespace
}  // namespace zarn::audio
