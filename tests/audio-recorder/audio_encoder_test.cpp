// The encoder: per-source conversion, trimming and alignment of one pass, the
// clock-paced thread and the length it promises.
#include <cstring>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "audio-recorder/AudioCapture/CAudioEncoder.h"
#include "tests/audio-recorder/StepClock.h"
#include "tests/audio-recorder/ToneSource.h"

namespace zarn::audio {
namespace {

using test::MakeFormat;
using test::MakeTarget;

// Collects what the encoder hands to its writer.
class CapturingEncoder : public CAudioEncoder {
 public:
  using CAudioEncoder::CAudioEncoder;
  void Output(const void* data, int bytes, int frames) override {
    std::lock_guard<std::mutex> lock(m_);
    const auto* p = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + bytes);
    frames_ += frames;
    largest_block_ = std::max(largest_block_, frames);
  }
  std::vector<int16_t> Samples() {
    std::lock_guard<std::mutex> lock(m_);
    std::vector<int16_t> s(bytes_.size() / 2);
    std::memcpy(s.data(), bytes_.data(), s.size() * 2);
    return s;
  }
  int64_t frames() {
    std::lock_guard<std::mutex> lock(m_);
    return frames_;
  }
  int largest_block() {
    std::lock_guard<std::mutex> lock(m_);
    return largest_block_;
  }

 private:
  std::mutex m_;
  std::vector<uint8_t> bytes_;
  int64_t frames_ = 0;
  int largest_block_ = 0;
};

// Mono 16-bit at 8 kHz: 2-byte frames, so the trim threshold (50 ms) is 400 frames.
const AudioFormat kMono8k = MakeFormat(1, 8000, kSampleS16);

std::vector<int16_t> Ramp(int frames, int first) {
  std::vector<int16_t> v(static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i) v[static_cast<size_t>(i)] = static_cast<int16_t>(first + i);
  return v;
}

size_t RingFrames(CAudioEncoder& enc, uint32_t key) {
  auto* e = static_cast<EncoderSource*>(enc.GetSourceEntry(key));
  return e ? e->ring.Used() / 2 : 0;
}

struct PassCase {
  const char* name;
  int sources;   // 0, 1 or 2
  int a_frames;  // ramp 1, 2, 3, ...
  int b_frames;  // constant 1000
  int request;
  bool flush;
  int want_frames;
  int want_first;   // first output sample
  int want_a_left;  // frames left in source A's ring
};

void PrintTo(const PassCase& c, std::ostream* os) { *os << c.name; }

class EncoderPass : public ::testing::TestWithParam<PassCase> {};

TEST_P(EncoderPass, TrimsAndAligns) {
  const PassCase& c = GetParam();
  CAudioEncoder enc;
  TargetAudioFormat target = MakeTarget(1, 8000);
  enc.SetTargetFormat(&target);
  enc.Open();
  SourceEntry* a = c.sources >= 1 ? enc.AddSource(1, &kMono8k) : nullptr;
  SourceEntry* b = c.sources >= 2 ? enc.AddSource(2, &kMono8k) : nullptr;
  if (a && c.a_frames) {
    auto ramp = Ramp(c.a_frames, 1);
    enc.Write(ramp.data(), c.a_frames * 2, c.a_frames, a);
  }
  if (b && c.b_frames) {
    std::vector<int16_t> flat(static_cast<size_t>(c.b_frames), 1000);
    enc.Write(flat.data(), c.b_frames * 2, c.b_frames, b);
  }

  void* out = nullptr;
  int got = enc.Process(&out, c.request * 2, c.request, c.flush);
  ASSERT_EQ(got, c.want_frames);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(static_cast<const int16_t*>(out)[0], c.want_first);
  if (a) {
    EXPECT_EQ(RingFrames(enc, 1), static_cast<size_t>(c.want_a_left));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, EncoderPass,
                         ::testing::Values(
                             // No source: the whole request comes back as silence.
                             PassCase{"NoSource", 0, 0, 0, 100, false, 100, 0, 0},
                             PassCase{"OneExact", 1, 100, 0, 100, false, 100, 1, 0},
                             // Short source: what there is; the thread fills the rest with silence.
                             PassCase{"OneShort", 1, 60, 0, 100, false, 60, 1, 0},
                             // Ahead by less than 50 ms: nothing is dropped, the surplus waits.
                             PassCase{"OneWithinThreshold", 1, 450, 0, 100, false, 100, 1, 350},
                             // Ahead by 500 frames beyond request + 50 ms: they go from the front.
                             PassCase{"OneAheadTrimmed", 1, 1000, 0, 100, false, 100, 501, 400},
                             // Two sources: the common part, mixed.
                             PassCase{"TwoTakeShorter", 2, 100, 60, 100, false, 60, 1001, 40},
                             // One of two sources empty: silence, the other's data waits.
                             PassCase{"TwoOneEmpty", 2, 0, 100, 100, false, 100, 0, 0},
                             // Flush takes everything, the shorter source padded with zeros.
                             PassCase{"FlushTakesLonger", 2, 100, 60, 100, true, 100, 1001, 0},
                             PassCase{"FlushOne", 1, 70, 0, 100, true, 70, 1, 0}),
                         [](const ::testing::TestParamInfo<PassCase>& info) { return info.param.name; });

TEST(EncoderPassMix, ShorterSourceIsZeroPaddedOnFlush) {
  CAudioEncoder enc;
  TargetAudioFormat target = MakeTarget(1, 8000);
  enc.SetTargetFormat(&target);
  enc.Open();
  SourceEntry* a = enc.AddSource(1, &kMono8k);
  SourceEntry* b = enc.AddSource(2, &kMono8k);
  auto ramp = Ramp(100, 1);
  std::vector<int16_t> flat(60, 1000);
  enc.Write(ramp.data(), 200, 100, a);
  enc.Write(flat.data(), 120, 60, b);
  void* out = nullptr;
  ASSERT_EQ(enc.Process(&out, 200, 100, true), 100);
  const auto* s = static_cast<const int16_t*>(out);
  EXPECT_EQ(s[59], 60 + 1000);
  EXPECT_EQ(s[60], 61);
  EXPECT_EQ(s[99], 100);
}

TEST(EncoderWrite, IgnoredWhileClosedAndAfterStop) {
  CAudioEncoder enc;
  TargetAudioFormat target = MakeTarget(1, 8000);
  enc.SetTargetFormat(&target);
  SourceEntry* a = enc.AddSource(1, &kMono8k);
  auto ramp = Ramp(50, 1);
  enc.Write(ramp.data(), 100, 50, a);  // before Open
  enc.Open();
  enc.Write(ramp.data(), 100, 50, a);
  enc.Stop(true);                      // never started: only closes
  enc.Write(ramp.data(), 100, 50, a);  // after Stop
  void* out = nullptr;
  EXPECT_EQ(enc.Process(&out, 400, 200, true), 50);
  EXPECT_EQ(static_cast<const int16_t*>(out)[0], 1);
}

TEST(EncoderWrite, SilenceOfAnUnsignedSourceIsSilence) {
  // A null write is silence; for 8-bit unsigned samples that is 0x80, not 0.
  CAudioEncoder enc;
  TargetAudioFormat target = MakeTarget(1, 11025);
  enc.SetTargetFormat(&target);
  enc.Open();
  AudioFormat u8 = MakeFormat(1, 11025, kSampleU8);
  SourceEntry* e = enc.AddSource(1, &u8);
  enc.Write(nullptr, 500, 500, e);
  void* out = nullptr;
  ASSERT_EQ(enc.Process(&out, 1000, 500, true), 500);
  const auto* s = static_cast<const int16_t*>(out);
  for (int i = 0; i < 500; ++i) ASSERT_EQ(s[i], 0) << i;
}

TEST(EncoderWrite, PartialFramesWaitForTheirRest) {
  // Stereo 16-bit: a write that ends inside a frame must not shift the channels.
  CAudioEncoder enc;
  TargetAudioFormat target = MakeTarget(2, 8000);
  enc.SetTargetFormat(&target);
  enc.Open();
  AudioFormat stereo = MakeFormat(2, 8000, kSampleS16);
  SourceEntry* a = enc.AddSource(1, &stereo);
  const int16_t frames[4] = {100, -100, 200, -200};
  const auto* bytes = reinterpret_cast<const uint8_t*>(frames);
  enc.Write(bytes, 6, 1, a);  // one frame and half of the next
  void* out = nullptr;
  ASSERT_EQ(enc.Process(&out, 8, 2, true), 1);
  enc.Write(bytes + 6, 2, 0, a);
  ASSERT_EQ(enc.Process(&out, 8, 2, true), 1);
  EXPECT_EQ(static_cast<const int16_t*>(out)[0], 200);
  EXPECT_EQ(static_cast<const int16_t*>(out)[1], -200);
}

// Source formats a device may deliver, each converted to a 22.05 kHz target:
// the tone must come out pure and audible in every output channel.
struct ConvertCase {
  const char* name;
  AudioFormat source;
  uint32_t tone_channels;
  int target_channels;
  double min_rms;
};

void PrintTo(const ConvertCase& c, std::ostream* os) { *os << c.name; }

class EncoderConvert : public ::testing::TestWithParam<ConvertCase> {};

TEST_P(EncoderConvert, ToneSurvives) {
  const ConvertCase& c = GetParam();
  CAudioEncoder enc;
  TargetAudioFormat target = MakeTarget(c.target_channels, 22050);
  enc.SetTargetFormat(&target);
  enc.Open();
  SourceEntry* e = enc.AddSource(7, &c.source);
  test::ToneSource tone(c.source, 1000.0, 0.5, c.tone_channels);
  auto data = tone.Next(c.source.sampleRate);  // one second
  enc.Write(data.data(), static_cast<int>(data.size()), c.source.sampleRate, e);

  void* out = nullptr;
  const int want = 11025;
  int got = enc.Process(&out, want * target.channels * 2, want, false);
  ASSERT_GT(got, want - 100);
  const auto* s = static_cast<const int16_t*>(out);
  const int skip = 200;  // the resampler's start-up
  for (int ch = 0; ch < c.target_channels; ++ch) {
    auto m = test::MeasureTone(s + skip * c.target_channels, static_cast<size_t>(got - skip), c.target_channels, ch,
                               22050, 1000.0);
    EXPECT_GT(m.purity, 0.98) << "channel " << ch;
    EXPECT_GT(m.rms, c.min_rms) << "channel " << ch;
    EXPECT_LT(m.rms, 0.75) << "channel " << ch;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, EncoderConvert,
    ::testing::Values(ConvertCase{"Float48kStereo", MakeFormat(2, 48000, kSampleFloat), 0x3, 2, 0.3},
                      ConvertCase{"S16At44kMonoToStereo", MakeFormat(1, 44100, kSampleS16), 0x1, 2, 0.2},
                      ConvertCase{"Packed24At48kStereo", MakeFormat(2, 48000, kSampleS32, 24), 0x3, 2, 0.3},
                      ConvertCase{"S32At44kStereoToMono", MakeFormat(2, 44100, kSampleS32), 0x3, 1, 0.3},
                      // 5.1 with the tone on front left and right: downmixed, not misread as stereo.
                      ConvertCase{"Float48kSixChannels", MakeFormat(6, 48000, kSampleFloat), 0x3, 2, 0.1},
                      ConvertCase{"Packed24At48kSixChannels", MakeFormat(6, 48000, kSampleS32, 24), 0x3, 2, 0.1},
                      ConvertCase{"SameAsTarget", MakeFormat(2, 22050, kSampleS16), 0x3, 2, 0.3}),
    [](const ::testing::TestParamInfo<ConvertCase>& info) { return info.param.name; });

TEST(EncoderConvert, UnconvertibleSourceIsSilentNotNoise) {
  CAudioEncoder enc;
  TargetAudioFormat target = MakeTarget(2, 22050);
  enc.SetTargetFormat(&target);
  enc.Open();
  AudioFormat planar = MakeFormat(2, 48000, kSampleS16Planar, 16);
  SourceEntry* e = enc.AddSource(1, &planar);
  std::vector<uint8_t> junk(48000 * 4, 0x55);
  enc.Write(junk.data(), static_cast<int>(junk.size()), 48000, e);
  void* out = nullptr;
  ASSERT_EQ(enc.Process(&out, 400, 100, false), 100);
  const auto* s = static_cast<const int16_t*>(out);
  for (int i = 0; i < 200; ++i) ASSERT_EQ(s[i], 0);
}

TEST(EncoderConvert, ReAddWithNewFormatRebuildsTheConversion) {
  CAudioEncoder enc;
  TargetAudioFormat target = MakeTarget(2, 22050);
  enc.SetTargetFormat(&target);
  enc.Open();
  AudioFormat f48 = MakeFormat(2, 48000, kSampleFloat);
  SourceEntry* e = enc.AddSource(1, &f48);
  AudioFormat same = MakeFormat(2, 22050, kSampleS16);
  ASSERT_EQ(enc.AddSource(1, &same), e);
  EXPECT_EQ(e->format.sampleRate, 22050);
  const int16_t frame[2] = {1234, -1234};
  enc.Write(frame, 4, 1, e);
  void* out = nullptr;
  ASSERT_EQ(enc.Process(&out, 4, 1, true), 1);
  EXPECT_EQ(static_cast<const int16_t*>(out)[0], 1234);  // copied, not run through the old resampler
}

// ---- The paced thread ----
// Passes of 0.25 s (exact in binary) at 8 kHz: 2000 frames each.

struct PacedRun {
  test::StepClock clock;
  CapturingEncoder enc{&clock};
  PacedRun() {
    TargetAudioFormat target = MakeTarget(1, 8000);
    enc.SetTargetFormat(&target);
    enc.Open();
    enc.Start();
    enc.SetStartTime(clock.Now());
  }
  void Finish(bool with_stop_time, double stop_offset) {
    if (with_stop_time) enc.SetStopTime(1000.0 + stop_offset);
    clock.Release();
    enc.Stop(true);
  }
};

TEST(EncoderThread, WithoutSourceOutputsSilenceForTheWholeTime) {
  PacedRun r;
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(r.clock.Advance(0.25));
  r.Finish(true, 2.0);
  auto s = r.enc.Samples();
  ASSERT_EQ(r.enc.frames(), 16000);
  ASSERT_EQ(s.size(), 16000u);
  for (int16_t v : s) ASSERT_EQ(v, 0);
}

TEST(EncoderThread, StalledSourceIsFollowedBySilence) {
  PacedRun r;
  SourceEntry* e = r.enc.AddSource(1, &kMono8k);
  int next = 1;
  for (int i = 0; i < 8; ++i) {
    if (i < 3) {  // 0.75 s of data, then the device stalls
      auto ramp = Ramp(2000, next);
      next += 2000;
      r.enc.Write(ramp.data(), 4000, 2000, e);
    }
    ASSERT_TRUE(r.clock.Advance(0.25));
  }
  r.Finish(true, 2.0);
  auto s = r.enc.Samples();
  ASSERT_EQ(s.size(), 16000u);
  for (int i = 0; i < 6000; ++i) ASSERT_EQ(s[static_cast<size_t>(i)], static_cast<int16_t>(i + 1)) << i;
  for (size_t i = 6000; i < s.size(); ++i) ASSERT_EQ(s[i], 0) << i;
}

TEST(EncoderThread, StopEndsExactlyAtTheStopTime) {
  PacedRun r;
  SourceEntry* e = r.enc.AddSource(1, &kMono8k);
  for (int i = 0; i < 5; ++i) {
    auto ramp = Ramp(2000, 1);
    r.enc.Write(ramp.data(), 4000, 2000, e);
    ASSERT_TRUE(r.clock.Advance(0.25));
  }
  // Stop between passes, 1.375 s after the start.
  r.Finish(true, 1.375);
  EXPECT_EQ(r.enc.frames(), 11000);
  EXPECT_LE(r.enc.largest_block(), 5000);
}

TEST(EncoderThread, StopWithoutStopTimeEndsWithoutAFinalPass) {
  PacedRun r;
  ASSERT_TRUE(r.clock.Advance(0.25));
  ASSERT_TRUE(r.clock.Advance(0.25));
  r.Finish(false, 0);
  EXPECT_EQ(r.enc.frames(), 4000);
}

TEST(EncoderThread, LongClockGapIsCaughtUpInBoundedBlocks) {
  // A machine suspended for a minute: the output still covers every second of it.
  PacedRun r;
  ASSERT_TRUE(r.clock.Advance(60.0));
  ASSERT_TRUE(r.clock.Advance(0.25));
  r.Finish(true, 60.25);
  EXPECT_EQ(r.enc.frames(), 482000);
  EXPECT_LE(r.enc.largest_block(), 5000);
}

// Ramp samples that repeat every 30000 frames, so a lost or shifted stretch shows.
std::vector<int16_t> LongRamp(int frames, int from) {
  std::vector<int16_t> v(static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i) v[static_cast<size_t>(i)] = static_cast<int16_t>((from + i) % 30000 + 1);
  return v;
}

TEST(EncoderThread, MoreThanOnePieceDueAtOnceIsKeptWhole) {
  // 15 s due in one pass, all of it real audio: a backlog (the writer stalled
  // while the device went on), or the last pass when the stop time was known
  // before the pass came (the whole recording drains at the stop).
  for (bool stop_first : {false, true}) {
    SCOPED_TRACE(stop_first ? "final pass" : "backlog");
    PacedRun r;
    SourceEntry* e = r.enc.AddSource(1, &kMono8k);
    const int frames = 15 * 8000;
    auto ramp = LongRamp(frames, 0);
    r.enc.Write(ramp.data(), frames * 2, frames, e);
    if (stop_first) r.enc.SetStopTime(1000.0 + 15.0);
    ASSERT_TRUE(r.clock.Advance(15.0));
    r.Finish(!stop_first, 15.0);
    auto s = r.enc.Samples();
    ASSERT_EQ(s.size(), static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) ASSERT_EQ(s[static_cast<size_t>(i)], ramp[static_cast<size_t>(i)]) << i;
    EXPECT_LE(r.enc.largest_block(), 5000);
  }
}

TEST(EncoderSilence, UnsignedOutputIsFilledWithItsOwnSilence) {
  // 8-bit unsigned output: silence is 0x80 wherever the encoder makes it up.
  TargetAudioFormat u8 = MakeTarget(1, 8000);
  u8.sampleFormat = kSampleU8;
  void* out = nullptr;
  {
    CAudioEncoder enc;  // no source: the whole request
    enc.SetTargetFormat(&u8);
    enc.Open();
    ASSERT_EQ(enc.Process(&out, 100, 100, false), 100);
    const auto* b = static_cast<const uint8_t*>(out);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(b[i], 0x80) << i;
  }
  {
    test::StepClock clock;  // a stalled source: the rest of the pass
    CapturingEncoder enc(&clock);
    enc.SetTargetFormat(&u8);
    enc.Open();
    enc.Start();
    enc.SetStartTime(clock.Now());
    AudioFormat u8in = MakeFormat(1, 8000, kSampleU8);
    SourceEntry* e = enc.AddSource(1, &u8in);
    std::vector<uint8_t> loud(500, 0xF0);
    enc.Write(loud.data(), 500, 500, e);
    ASSERT_TRUE(clock.Advance(0.25));
    enc.SetStopTime(1000.25);
    clock.Release();
    enc.Stop(true);
    auto bytes = enc.Samples();  // 2000 bytes of 8-bit samples, read back as 1000 pairs
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
    ASSERT_EQ(enc.frames(), 2000);
    for (int i = 0; i < 500; ++i) ASSERT_EQ(b[i], 0xF0) << i;
    for (int i = 500; i < 2000; ++i) ASSERT_EQ(b[i], 0x80) << i;
  }
}

TEST(EncoderSilence, SourcesThatCannotBeMixedAreNotTurnedIntoNoise) {
  // Float output: two sources are not summed as if they were 16-bit; the
  // first one comes out exactly, and a flush pads it with silence.
  TargetAudioFormat flt = MakeTarget(1, 8000);
  flt.sampleFormat = kSampleFloat;
  flt.bitsPerSample = 32;  // the width rule leaves float's to the caller
  for (bool flush : {false, true}) {
    SCOPED_TRACE(flush);
    CAudioEncoder enc;
    enc.SetTargetFormat(&flt);
    enc.Open();
    AudioFormat f = MakeFormat(1, 8000, kSampleFloat);
    SourceEntry* a = enc.AddSource(1, &f);
    SourceEntry* b = enc.AddSource(2, &f);
    std::vector<float> first(100), second(150, 0.25f);
    for (int i = 0; i < 100; ++i) first[static_cast<size_t>(i)] = 0.001f * (i + 1);
    enc.Write(first.data(), 400, 100, a);
    enc.Write(second.data(), 600, 150, b);
    void* out = nullptr;
    ASSERT_EQ(enc.Process(&out, 800, 200, flush), flush ? 150 : 100);
    const auto* v = static_cast<const float*>(out);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(v[i], first[static_cast<size_t>(i)]) << i;
    if (flush) {
      for (int i = 100; i < 150; ++i) ASSERT_EQ(v[i], 0.0f) << i;
    }
  }
}

TEST(EncoderThread, RunsAgainForASecondRecording) {
  test::StepClock clock;
  CapturingEncoder enc(&clock);
  TargetAudioFormat target = MakeTarget(1, 8000);
  enc.SetTargetFormat(&target);
  for (int round = 1; round <= 2; ++round) {
    clock.Hold();
    enc.Open();
    enc.Start();
    const double start = clock.Now();
    enc.SetStartTime(start);
    ASSERT_TRUE(clock.Advance(0.5));
    enc.SetStopTime(start + 0.5);
    clock.Release();
    enc.Stop(true);
    EXPECT_FALSE(enc.IsOpen());
    EXPECT_FALSE(enc.IsStarted());
    EXPECT_EQ(enc.frames(), 4000 * round);
  }
}

}  // namespace
}  // namespace zarn::audio
