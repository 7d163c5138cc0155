// The waveIn capture against a driver the test plays: the format choice, what
// is taken from a returned buffer, the order of the clean-up, and a device
// that the driver closes while recording.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "audio-recorder/AudioCapture/CWaveDevice.h"
#include "audio-recorder/AudioCapture/CWaveInCapture.h"
#include "tests/audio-recorder/FakeWaveIn.h"
#include "tests/audio-recorder/RecordingSink.h"

namespace zarn::audio {
namespace {

using test::FakeWaveIn;

template <typename F>
bool WaitUntil(F done, int timeout_ms = 3000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST(WaveInCapture, ChoosesTheFormat) {
  {
    FakeWaveIn driver;
    driver.device_formats = 0;  // not consulted when the default is taken
    CWaveInCapture capture(&driver);
    ASSERT_TRUE(capture.Init());
    EXPECT_EQ(capture.wave_format().nSamplesPerSec, 44100u);
    EXPECT_EQ(capture.format().sampleFormat, kSampleS16);
    EXPECT_EQ(driver.queries().size(), 1u);
  }
  {
    // 44.1 kHz refused; the device offers 11.025 kHz mono 8-bit and 48 kHz stereo 16-bit: the first in bit order wins.
    FakeWaveIn driver;
    driver.accepted = {{11025, 1, 8}, {48000, 2, 16}};
    WaveDeviceInfo info;
    info.formats = WAVE_FORMAT_1M08 | WAVE_FORMAT_48S16;
    CWaveInCapture capture(&driver);
    capture.SetDevice(&info);
    ASSERT_TRUE(capture.Init());
    EXPECT_EQ(capture.wave_format().nSamplesPerSec, 11025u);
    EXPECT_EQ(capture.wave_format().nChannels, 1);
    EXPECT_EQ(capture.wave_format().nBlockAlign, 1);
    EXPECT_EQ(capture.format().sampleFormat, kSampleU8);
  }
  {
    FakeWaveIn driver;
    driver.accepted = {};
    CWaveInCapture capture(&driver);
    EXPECT_FALSE(capture.Init());
  }
}

TEST(WaveInCapture, TakesOnlyTheRecordedBytesAndCleansUpInOrder) {
  FakeWaveIn driver;
  test::RecordingSink sink;
  bool closed_called = false;
  auto capture = std::make_unique<CWaveInCapture>(&driver);
  ASSERT_TRUE(capture->Init());
  capture->SetSink(&sink);
  capture->SetCloseCallback([&] { closed_called = true; });
  capture->Start();
  ASSERT_TRUE(capture->IsRunning());
  EXPECT_EQ(driver.queued(), static_cast<size_t>(CWaveInCapture::kBufferCount));

  // A short buffer: 100 of its 480 bytes were recorded.
  ASSERT_TRUE(driver.Deliver(100, 0x5A));
  ASSERT_TRUE(WaitUntil([&] { return sink.size() >= 100; }));
  // The buffer went back to the driver.
  ASSERT_TRUE(WaitUntil([&] { return driver.queued() == CWaveInCapture::kBufferCount; }));

  capture->Stop(true);
  EXPECT_FALSE(capture->IsRunning());
  const std::vector<uint8_t> got = sink.bytes();
  EXPECT_EQ(std::count(got.begin(), got.end(), 0x5A), 100);
  EXPECT_EQ(std::count(got.begin(), got.end(), 0x77), 0) << "bytes beyond dwBytesRecorded reached the sink";
  EXPECT_EQ(sink.removed(), 1);

  // Reset returns every buffer; none is queued again, none is unprepared while queued, then the device closes.
  const std::vector<std::string> calls = driver.calls();
  auto at = [&](const char* c) { return std::find(calls.begin(), calls.end(), c) - calls.begin(); };
  ASSERT_LT(at("reset"), static_cast<long>(calls.size()));
  EXPECT_LT(at("reset"), at("unprepare"));
  EXPECT_LT(at("unprepare"), at("close"));
  EXPECT_EQ(driver.added_after_reset(), 0);
  EXPECT_EQ(driver.unprepare_while_queued(), 0);
  EXPECT_EQ(driver.queued(), 0u);
  EXPECT_FALSE(closed_called) << "a requested stop must not report a closed device";
}

TEST(WaveInCapture, DeviceClosedByTheDriverIsReportedOnceAndPaddedWithSilence) {
  FakeWaveIn driver;
  test::RecordingSink sink;
  std::atomic<int> closes{0};
  CWaveInCapture capture(&driver);
  ASSERT_TRUE(capture.Init());
  capture.SetSink(&sink);
  capture.SetCloseCallback([&] { ++closes; });
  capture.Start();
  ASSERT_TRUE(driver.Deliver(480, 0x5A));
  ASSERT_TRUE(WaitUntil([&] { return sink.size() >= 480; }));
  driver.CloseByDriver();
  ASSERT_TRUE(WaitUntil([&] { return closes.load() == 1; }));
  const auto t0 = std::chrono::steady_clock::now();
  const size_t before = sink.size();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // Silence keeps the stream at 176400 bytes a second.
  const double added = static_cast<double>(sink.size() - before);
  EXPECT_GT(added, 176400 * (elapsed - 0.1));
  EXPECT_LT(added, 176400 * (elapsed + 0.1));
  const std::vector<uint8_t> after = sink.bytes();
  EXPECT_EQ(std::count(after.begin() + static_cast<long>(before), after.end(), 0),
            static_cast<long>(after.size() - before));
  capture.Stop(true);
  EXPECT_EQ(closes.load(), 1);
}

TEST(WaveDevice, ListsDevicesAndNamesErrors) {
  FakeWaveIn driver;
  driver.devices = 2;
  driver.device_formats = WAVE_FORMAT_4S16;
  CWaveDevice devices(&driver);
  ASSERT_TRUE(devices.Enumerate(CWaveDevice::kInputs | CWaveDevice::kOutputs));
  ASSERT_EQ(devices.devices().size(), 2u);
  EXPECT_EQ(devices.devices()[1].id, 1u);
  EXPECT_EQ(devices.devices()[1].input, 1);
  auto def = devices.GetDefaultWaveInDevice();
  ASSERT_TRUE(def);
  EXPECT_EQ(def->id, 0u);
  driver.devices = 0;
  EXPECT_FALSE(devices.GetDefaultWaveInDevice());
  EXPECT_EQ(CWaveDevice::MmErrorText(MMSYSERR_NODRIVER), "no device driver present");
  EXPECT_EQ(CWaveDevice::MmErrorText(20), "");
  EXPECT_EQ(CWaveDevice::MmErrorText(21), "more data to be returned");
}

}  // namespace
}  // namespace zarn::audio
