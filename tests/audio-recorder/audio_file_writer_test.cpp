// The file writer: file kinds, the WAVE header, and the two-source buffering
// and mixing. What LAME makes of the sources is checked on the Linux side
// (audio_files_check.py).
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio-recorder/AudioCapture/CAudioFileWriter.h"
#include "tests/audio-recorder/ToneSource.h"
#include "tests/support/TestPaths.h"

namespace zarn::audio {
namespace {

using test::MakeFormat;
using test::MakeTarget;

// Each byte is cast to uint8_t before shifting, so bytes of 0x80 and above are not sign-extended
// from char.
uint32_t Le32(const std::string& b, size_t at) {
  return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8 | static_cast<uint8_t>(b[at + 2]) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}

// Reads the bytes from offset from as native int16_t samples; halving the count drops an odd
// trailing byte, and from must not exceed the size.
std::vector<int16_t> Samples(const std::string& bytes, size_t from = 0) {
  std::vector<int16_t> s((bytes.size() - from) / 2);
  std::memcpy(s.data(), bytes.data() + from, s.size() * 2);
  return s;
}

// Each test gets its own temporary directory, which is removed afterwards; Path gives the narrow
// path the writer takes, and Read loads a file's bytes through the wide path.
class WriterFiles : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = zarn::test::MakeTempDir(L"audio-writer"); }
  void TearDown() override { zarn::test::RemoveTree(dir_); }
  std::string Path(const std::string& name) { return zarn::test::Narrow(dir_) + name; }
  std::string Read(const std::string& name) { return zarn::test::ReadFileBytes(dir_ + zarn::test::Widen(name)); }
  std::wstring dir_;
};

// Only lowercase mp3 and wav select a type; an uppercase extension, a trailing suffix or no
// extension all fall back to raw.
TEST(WriterType, FollowsTheExtensionCaseSensitively) {
  const struct {
    const char* path;
    CAudioFileWriter::FileType type;
  } cases[] = {
      {"C:\\rec\\a.mp3", CAudioFileWriter::kTypeMp3},
      {"C:\\rec\\a.wav", CAudioFileWriter::kTypeWave},
      {"C:\\rec\\a.MP3", CAudioFileWriter::kTypeRaw},
      {"C:\\rec\\a.pcm", CAudioFileWriter::kTypeRaw},
      {"C:\\rec.d\\noext", CAudioFileWriter::kTypeRaw},
      {"a.mp3.part", CAudioFileWriter::kTypeRaw},
      {"mp3", CAudioFileWriter::kTypeMp3},  // no dot: the whole path is the extension
  };
  for (const auto& c : cases) {
    CAudioFileWriter w;
    w.SetFile(c.path);
    EXPECT_EQ(w.type(), c.type) << c.path;
  }
}

TEST(WriterType, OpenRefusesWhatItCannotWrite) {
  CAudioFileWriter none;
  // Open returns false when no file has been set.
  EXPECT_FALSE(none.Open());  // no file set

  CAudioFileWriter mp3;
  mp3.SetFile("never-created.mp3");
  TargetAudioFormat f32 = MakeTarget(2, 22050);
  f32.sampleFormat = kSampleS32;
  mp3.SetFormat(&f32);
  EXPECT_FALSE(mp3.Open());  // LAME takes 16-bit only
}

TEST_F(WriterFiles, WaveHeaderCarriesTheDataSizeAndLeavesTheSamples) {
  CAudioFileWriter w;
  w.SetFile(Path("tone.wav"));
  TargetAudioFormat target = MakeTarget(2, 22050);
  w.SetFormat(&target);
  ASSERT_TRUE(w.Open());
  std::vector<int16_t> pcm(2 * 1001);
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>(i * 7 - 3000);
  // 1001 stereo frames are written as 600 and then 401; the second write starts at element 1200,
  // which is 600 frames × 2 channels, so the header must total both writes.
  w.WriteEncoded(pcm.data(), 4 * 600, 600);
  w.WriteEncoded(pcm.data() + 1200, 4 * 401, 401);
  w.CloseFile();

  const std::string b = Read("tone.wav");
  const uint32_t n = 4 * 1001;
  // A 44-byte header followed by 4004 data bytes.
  ASSERT_EQ(b.size(), 44 + n);
  EXPECT_EQ(b.substr(0, 4), "RIFF");
  // The RIFF size counts everything after its own field: 36 more header bytes plus n.
  EXPECT_EQ(Le32(b, 4), n + 36);
  EXPECT_EQ(b.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(Le32(b, 16), 16u);
  EXPECT_EQ(Le32(b, 20), 1u | 2u << 16);  // PCM, 2 channels
  EXPECT_EQ(Le32(b, 24), 22050u);
  // Byte rate is 22050 Hz × 4-byte frames = 88200.
  EXPECT_EQ(Le32(b, 28), 88200u);
  EXPECT_EQ(Le32(b, 32), 4u | 16u << 16);  // block align, bits
  EXPECT_EQ(b.substr(36, 4), "data");
  EXPECT_EQ(Le32(b, 40), n);
  EXPECT_EQ(Samples(b, 44), pcm);
}

TEST_F(WriterFiles, WaitsForBothSourcesAndWritesOnlyTheCommonPart) {
  CAudioFileWriter w;
  w.SetFile(Path("mix.pcm"));
  TargetAudioFormat target = MakeTarget(1, 8000);
  w.SetFormat(&target);
  w.SetMixSources(true);
  ASSERT_TRUE(w.Open());
  w.AddMicSource(&target);
  w.AddSpeakerSource(&target);

  std::vector<int16_t> mic(100), speaker(100, 1000);
  for (int i = 0; i < 100; ++i) mic[static_cast<size_t>(i)] = static_cast<int16_t>(i + 1);
  w.WriteMicSource(mic.data(), 200, 100);
  // Trace: 100 mic frames but 0 speaker frames, so 0 bytes; 60 speaker frames then give 60 × 2 =
  // 120 bytes; 40 more give 200 bytes, and every sample is mic + 1000.
  EXPECT_EQ(w.data_bytes(), 0u);  // the speaker is late
  w.WriteSpeakerSource(speaker.data(), 120, 60);
  EXPECT_EQ(w.data_bytes(), 120u);  // 60 common frames; 40 of the microphone wait
  w.WriteSpeakerSource(speaker.data() + 60, 80, 40);
  EXPECT_EQ(w.data_bytes(), 200u);
  w.CloseFile();

  auto s = Samples(Read("mix.pcm"));
  ASSERT_EQ(s.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(s[static_cast<size_t>(i)], i + 1 + 1000) << i;
}

TEST_F(WriterFiles, SplitIsForStereoMp3OnlyOtherOutputsMix) {
  // Channel separation exists only in LAME's two inputs; a PCM file or mono
  // output with mixing off still carries both sources mixed.
  const struct {
    const char* name;
    int channels;
  } cases[] = {{"stereo.wav", 2}, {"mono.pcm", 1}};
  for (const auto& c : cases) {
    CAudioFileWriter w;
    w.SetFile(Path(c.name));
    TargetAudioFormat target = MakeTarget(c.channels, 8000);
    w.SetFormat(&target);
    w.SetMixSources(false);
    ASSERT_TRUE(w.Open());
    w.AddMicSource(&target);
    w.AddSpeakerSource(&target);
    std::vector<int16_t> mic(50 * c.channels, 300), speaker(50 * c.channels, 20);
    w.WriteMicSource(mic.data(), static_cast<int>(mic.size() * 2), 50);
    w.WriteSpeakerSource(speaker.data(), static_cast<int>(speaker.size() * 2), 50);
    w.CloseFile();
    std::string b = Read(c.name);
    // Both cases expect 300 + 20 = 320 in every sample; only the WAV file has a 44-byte header to
    // skip.
    auto s = Samples(b, c.channels == 2 ? 44 : 0);
    ASSERT_EQ(s.size(), static_cast<size_t>(50 * c.channels)) << c.name;
    for (int16_t v : s) ASSERT_EQ(v, 320) << c.name;
  }
}

TEST_F(WriterFiles, OutputsThatCannotBeMixedKeepTheirFirstSource) {
  // 8-bit unsigned and float files take one source; a second one is refused
  // rather than summed as 16-bit noise, and silence is the format's own.
  {
    CAudioFileWriter w;
    w.SetFile(Path("u8.wav"));
    TargetAudioFormat target = MakeTarget(1, 8000);
    target.sampleFormat = kSampleU8;
    w.SetFormat(&target);
    ASSERT_TRUE(w.Open());
    w.AddMicSource(&target);
    w.AddSpeakerSource(&target);
    const std::vector<uint8_t> loud(40, 0xF0);
    w.WriteMicSource(loud.data(), 40, 40);
    // A null mic write adds 60 frames that are expected to come out as 0x80, U8 silence.
    w.WriteMicSource(nullptr, 60, 60);
    w.WriteSpeakerSource(loud.data(), 40, 40);
    w.CloseFile();
    const std::string b = Read("u8.wav");
    // 40 loud bytes plus 60 silent bytes from the mic; the speaker's 40 bytes leave no trace.
    ASSERT_EQ(b.size(), 44u + 100u);
    for (size_t i = 44; i < 84; ++i) ASSERT_EQ(static_cast<uint8_t>(b[i]), 0xF0) << i;
    for (size_t i = 84; i < b.size(); ++i) ASSERT_EQ(static_cast<uint8_t>(b[i]), 0x80) << i;
  }
  {
    CAudioFileWriter w;
    w.SetFile(Path("float.pcm"));
    TargetAudioFormat target = MakeTarget(1, 8000);
    target.sampleFormat = kSampleFloat;
    target.bitsPerSample = 32;  // the width rule leaves float's to the caller
    w.SetFormat(&target);
    ASSERT_TRUE(w.Open());
    w.AddMicSource(&target);
    w.AddSpeakerSource(&target);
    std::vector<float> mic(50), speaker(50, 0.5f);
    for (int i = 0; i < 50; ++i) mic[static_cast<size_t>(i)] = 0.01f * i;
    w.WriteMicSource(mic.data(), 200, 50);
    w.WriteSpeakerSource(speaker.data(), 200, 50);
    w.CloseFile();
    const std::string b = Read("float.pcm");
    ASSERT_EQ(b.size(), 200u);
    // Only the mic's 50 floats, 200 bytes, land in the file, compared bit for bit.
    EXPECT_EQ(std::memcmp(b.data(), mic.data(), 200), 0);
  }
}

TEST_F(WriterFiles, SourceInAnotherFormatIsConverted) {
  CAudioFileWriter w;
  w.SetFile(Path("conv.pcm"));
  TargetAudioFormat target = MakeTarget(1, 22050);
  w.SetFormat(&target);
  ASSERT_TRUE(w.Open());
  AudioFormat f48 = MakeFormat(2, 48000, kSampleFloat);
  w.AddMicSource(&f48);
  test::ToneSource tone(f48, 1000.0, 0.5);
  auto data = tone.Next(48000);
  // One second at 48 kHz stereo float goes in, converted to 22.05 kHz mono 16-bit.
  w.WriteMicSource(data.data(), static_cast<int>(data.size()), 48000);
  w.CloseFile();
  auto s = Samples(Read("conv.pcm"));
  // The length may differ from 22050 by up to 50 frames at the resampler's edges; the first 200
  // frames are then skipped as start-up.
  ASSERT_NEAR(static_cast<double>(s.size()), 22050.0, 50.0);
  auto m = test::MeasureTone(s.data() + 200, s.size() - 200, 1, 0, 22050, 1000.0);
  EXPECT_GT(m.purity, 0.98);
  EXPECT_GT(m.rms, 0.3);
}

TEST_F(WriterFiles, Mp3IsFlushedAndClosedAndCanBeReopened) {
  CAudioFileWriter w;
  TargetAudioFormat target = MakeTarget(2, 22050);
  // The same writer is reused for a second file, so CloseFile must leave it ready for SetFile and
  // Open again.
  for (const char* name : {"one.mp3", "two.mp3"}) {
    w.SetFile(Path(name));
    w.SetFormat(&target);
    ASSERT_TRUE(w.Open());
    test::ToneSource tone(MakeFormat(2, 22050, kSampleS16), 440.0, 0.3);
    for (int i = 0; i < 10; ++i) {
      auto block = tone.Next(2205);
      w.WriteEncoded(block.data(), static_cast<int>(block.size()), 2205);
    }
    w.CloseFile();
    EXPECT_FALSE(w.is_open());
    std::string b = Read(name);
    // For MP3, data_bytes must equal the file's whole size on disk.
    EXPECT_EQ(b.size(), w.data_bytes()) << name;
    // 1 s at 16 kbit/s is about 2 KB.
    EXPECT_GT(b.size(), 1500u) << name;
    EXPECT_LT(b.size(), 4000u) << name;
  }
}

}  // namespace
}  // namespace zarn::audio
