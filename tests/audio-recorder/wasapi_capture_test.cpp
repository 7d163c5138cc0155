// The WASAPI capture against an endpoint the test plays: the format it offers,
// the loopback refusal, silence at the nominal rate, padding after a stall and
// a client that will not start.
#include <chrono>

#include <gtest/gtest.h>

#include "audio-recorder/AudioCapture/CAudioCapture.h"
#include "tests/audio-recorder/FakeCoreAudio.h"
#include "tests/audio-recorder/RecordingSink.h"
#include "tests/audio-recorder/StepClock.h"

namespace zarn::audio {
namespace {

using test::FakeDevice;
using test::FakeEndpointState;

// Builds the raw bytes of a format. A WAVE_FORMAT_EXTENSIBLE tag gets a full WAVEFORMATEXTENSIBLE
// and any other tag gets a bare WAVEFORMATEX, so the buffer is exactly as long as that tag's
// format.
std::vector<uint8_t> WaveBytes(WORD tag, WORD channels, DWORD rate, WORD bits, bool float_subtype = false) {
  WAVEFORMATEXTENSIBLE w{};
  w.Format.wFormatTag = tag;
  w.Format.nChannels = channels;
  w.Format.nSamplesPerSec = rate;
  w.Format.wBitsPerSample = bits;
  // Example: 2 channels of 32 bits gives nBlockAlign 8, and at 48000 Hz nAvgBytesPerSec is 384000.
  // For 24-bit mono the value is 3.
  w.Format.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  w.Format.nAvgBytesPerSec = rate * w.Format.nBlockAlign;
  size_t size = sizeof(WAVEFORMATEX);
  if (tag == WAVE_FORMAT_EXTENSIBLE) {
    // 22 is the size of the extension that WAVEFORMATEXTENSIBLE adds after WAVEFORMATEX.
    w.Format.cbSize = 22;
    w.Samples.wValidBitsPerSample = bits;
    // float_subtype selects only Data1, 3 instead of 1; all other GUID fields are the same for
    // both.
    w.SubFormat = GUID{float_subtype ? 3ul : 1ul, 0, 0x10, {0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71}};
    size = sizeof(WAVEFORMATEXTENSIBLE);
  }
  // Only size bytes are copied, so a non-extensible format carries no trailing extension fields.
  const auto* p = reinterpret_cast<const uint8_t*>(&w);
  return std::vector<uint8_t>(p, p + size);
}

// The pointer stays valid only while the vector lives and is not resized.
const WAVEFORMATEX* AsWave(const std::vector<uint8_t>& bytes) {
  return reinterpret_cast<const WAVEFORMATEX*>(bytes.data());
}

// A capture on a fresh fake endpoint.
struct Endpoint {
  // This state is shared with the fake device, and the tests read from it the formats offered, the
  // init flags and the stop count.
  FakeEndpointState state;
  // Declared after state, so the device is destroyed first and never outlives the state it points
  // to.
  ComPtr<IMMDevice> device;
  AudioEndpointInfo info;
  explicit Endpoint(int flow, std::vector<uint8_t> mix = WaveBytes(WAVE_FORMAT_IEEE_FLOAT, 2, 48000, 32)) {
    state.mix_format = std::move(mix);
    device.Attach(new FakeDevice(&state));
    info.flow = flow;
    info.defaultDevicePeriod = 100000;
  }
  // Each call makes a new capture bound to this same device and state.
  std::unique_ptr<CAudioCapture> MakeCapture(IAudioClock* clock = nullptr) {
    auto c = std::make_unique<CAudioCapture>(clock);
    c->SetDevice(&info, device);
    return c;
  }
};

// ConvertMixFormat rewrites the format in place to stereo 16-bit at the same rate, and the tag 2
// case must be refused. The channel limit of 2 is checked for every case, the refused one
// included.
TEST(WasapiCapture, ConvertsMixFormatsToStereo16) {
  struct Case {
    const char* name;
    std::vector<uint8_t> wave;
    bool ok;
  } cases[] = {
      {"float stereo", WaveBytes(WAVE_FORMAT_IEEE_FLOAT, 2, 48000, 32), true},
      {"extensible float 5.1", WaveBytes(WAVE_FORMAT_EXTENSIBLE, 6, 48000, 32, true), true},
      {"pcm 24 mono", WaveBytes(WAVE_FORMAT_PCM, 1, 44100, 24), true},
      {"adpcm", WaveBytes(2, 2, 44100, 4), false},
  };
  for (Case& c : cases) {
    auto* w = reinterpret_cast<WAVEFORMATEX*>(c.wave.data());
    const DWORD rate = w->nSamplesPerSec;
    EXPECT_EQ(CAudioCapture::ConvertMixFormat(w), c.ok) << c.name;
    EXPECT_LE(w->nChannels, 2) << c.name;
    if (!c.ok) continue;
    EXPECT_EQ(w->nChannels, 2) << c.name;
    EXPECT_EQ(w->wBitsPerSample, 16) << c.name;
    EXPECT_EQ(w->nBlockAlign, 4) << c.name;
    EXPECT_EQ(w->nSamplesPerSec, rate) << c.name;
    // Example: a rate of 48000 must give 192000 bytes a second, at 4 bytes per stereo 16-bit
    // frame.
    EXPECT_EQ(w->nAvgBytesPerSec, rate * 4) << c.name;
    // An extensible format stays extensible, with Data1 1 and 16 valid bits. The float and PCM
    // tags must both come back as WAVE_FORMAT_PCM.
    if (w->wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
      auto* ext = reinterpret_cast<WAVEFORMATEXTENSIBLE*>(w);
      EXPECT_EQ(ext->SubFormat.Data1, 1u) << c.name;
      EXPECT_EQ(ext->Samples.wValidBitsPerSample, 16) << c.name;
    } else {
      EXPECT_EQ(w->wFormatTag, WAVE_FORMAT_PCM) << c.name;
    }
  }
}

TEST(WasapiCapture, OffersPcm16FirstAndFallsBackToTheMixFormat) {
  {
    Endpoint e(eCapture);
    auto capture = e.MakeCapture();
    ASSERT_TRUE(capture->Init());
    // When 16-bit PCM is accepted it is the only offer made, and the stream is opened without the
    // loopback flag.
    ASSERT_EQ(e.state.offered.size(), 1u);
    EXPECT_EQ(AsWave(e.state.offered[0])->wBitsPerSample, 16);
    EXPECT_EQ(capture->format().sampleFormat, kSampleS16);
    EXPECT_EQ(capture->format().blockAlign, 4);
    EXPECT_EQ(e.state.init_flags & AUDCLNT_STREAMFLAGS_LOOPBACK, 0u);
  }
  {
    // A device that takes only its own float format: the second offer is the mix format, labelled as float.
    Endpoint e(eCapture, WaveBytes(WAVE_FORMAT_EXTENSIBLE, 6, 48000, 32, true));
    // Only 32-bit formats are accepted, so the stereo 16-bit offer fails and the 6-channel float
    // mix format is offered next. The block align is 6 × 4 = 24.
    e.state.accepts = [](const WAVEFORMATEX* f) { return f->wBitsPerSample == 32; };
    auto capture = e.MakeCapture();
    ASSERT_TRUE(capture->Init());
    ASSERT_EQ(e.state.offered.size(), 2u);
    EXPECT_EQ(AsWave(e.state.offered[0])->nChannels, 2);
    EXPECT_EQ(AsWave(e.state.offered[1])->nChannels, 6);
    EXPECT_EQ(capture->format().sampleFormat, kSampleFloat);
    EXPECT_EQ(capture->format().channels, 6);
    EXPECT_EQ(capture->format().blockAlign, 24);
  }
  {
    Endpoint e(eCapture);
    // When every format is refused, Init fails and the capture is not opened.
    e.state.accepts = [](const WAVEFORMATEX*) { return false; };
    auto capture = e.MakeCapture();
    EXPECT_FALSE(capture->Init());
    EXPECT_FALSE(capture->IsOpened());
  }
}

TEST(WasapiCapture, LoopbackRefusalIsReportedNotHidden) {
  Endpoint e(eRender);
  // The render endpoint is opened with the loopback flag, and the fake then answers with
  // AUDCLNT_E_WRONG_ENDPOINT_TYPE. That result must show up in loopback_refused() rather than only
  // as a failed Init.
  e.state.service_result = AUDCLNT_E_WRONG_ENDPOINT_TYPE;
  auto capture = e.MakeCapture();
  EXPECT_FALSE(capture->Init());
  EXPECT_NE(e.state.init_flags & AUDCLNT_STREAMFLAGS_LOOPBACK, 0u);
  EXPECT_TRUE(capture->loopback_refused());
  EXPECT_FALSE(capture->IsOpened());
}

TEST(WasapiCapture, NothingPlayingGivesSilenceAtTheNominalRate) {
  Endpoint e(eRender);
  test::StepClock clock(1);
  test::RecordingSink sink;
  auto capture = e.MakeCapture(&clock);
  ASSERT_TRUE(capture->Init());
  capture->SetSink(&sink);
  capture->Start();
  // Four steps of 0.5 s make 2 s. At 48000 frames of 4 bytes that is 384000 bytes, all zero, with
  // nothing played.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(clock.Advance(0.5));
  const size_t bytes_per_second = 48000 * 4;
  EXPECT_EQ(sink.size(), 2 * bytes_per_second);
  EXPECT_EQ(sink.silence(), sink.size());
  EXPECT_EQ(sink.frames(), 2 * 48000);
  clock.Release();
  capture->Stop(true);
  EXPECT_FALSE(capture->IsRunning());
  // Exactly one add and one remove on the sink, and one stop of the client.
  EXPECT_EQ(sink.added(), 1);
  EXPECT_EQ(sink.removed(), 1);
  EXPECT_EQ(e.state.stopped, 1);
}

TEST(WasapiCapture, StallAfterTheFirstPacketIsPadded) {
  Endpoint e(eCapture);
  test::StepClock clock(1);
  test::RecordingSink sink;
  auto capture = e.MakeCapture(&clock);
  ASSERT_TRUE(capture->Init());
  capture->SetSink(&sink);
  capture->Start();
  const size_t tenth = 48000 * 4 / 10;  // 0.1 s of 16-bit stereo
  {
    // The capture thread reads packets concurrently, so the queue is changed only under the fake's
    // mutex.
    std::lock_guard<std::mutex> lock(e.state.mutex);
    e.state.packets.push_back(std::vector<uint8_t>(tenth, 0x11));
  }
  ASSERT_TRUE(clock.Advance(0.5));
  EXPECT_EQ(sink.size(), tenth);  // the first packet sets the reference: nothing to pad yet
  {
    std::lock_guard<std::mutex> lock(e.state.mutex);
    e.state.packets.push_back(std::vector<uint8_t>(tenth, 0x22));
  }
  ASSERT_TRUE(clock.Advance(0.5));
  // 0.5 s since the first packet, 0.2 s delivered: 0.3 s of silence follows the second packet.
  const std::vector<uint8_t> got = sink.bytes();
  ASSERT_EQ(got.size(), 5 * tenth);
  // Bytes from tenth to 2 × tenth − 1 are the second packet. From 2 × tenth to the end (3 × 19200
  // = 57600 bytes) they are zero padding.
  EXPECT_EQ(got[tenth], 0x22);
  EXPECT_EQ(got[2 * tenth - 1], 0x22);
  EXPECT_EQ(got[2 * tenth], 0);
  EXPECT_EQ(got.back(), 0);
  clock.Release();
  capture->Stop(true);
}

// The client fails to start, yet Stop(true) must return within 2 s. Every sink addition must be
// matched by a removal.
TEST(WasapiCapture, ClientThatWillNotStartLeavesTheCaptureStopped) {
  Endpoint e(eCapture);
  e.state.start_result = AUDCLNT_E_DEVICE_INVALIDATED;
  test::RecordingSink sink;
  auto capture = e.MakeCapture();
  ASSERT_TRUE(capture->Init());
  capture->SetSink(&sink);
  capture->Start();
  const auto t0 = std::chrono::steady_clock::now();
  capture->Stop(true);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
  EXPECT_FALSE(capture->IsRunning());
  EXPECT_EQ(sink.removed(), sink.added());
  capture->Stop(true);  // a second stop does not wait either
}

}  // namespace
}  // namespace zarn::audio
