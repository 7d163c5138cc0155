// The recording controller over devices the test provides: which capture
// each side gets, the "createfile" answers, and the device-change timers.
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ServiceUtil/TextConvert.h"
#include "audio-recorder/apps/capture/CaptureApp.h"
#include "tests/support/TestPaths.h"

namespace zarn::audio {
namespace {

struct DeviceLog {
  std::mutex mutex;
  std::vector<std::string> opened;  // "wasapi:<id>" or "wavein", in opening order
  int started = 0;
  int stopped = 0;
  int alive = 0;
  void Add(const std::string& s) {
    std::lock_guard<std::mutex> lock(mutex);
    opened.push_back(s);
  }
};

class FakeCapture : public ISinkCapture {
 public:
  FakeCapture(DeviceLog* log, bool init_ok) : log_(log), init_ok_(init_ok) { ++log_->alive; }
  ~FakeCapture() override { --log_->alive; }
  bool IsOpened() override { return opened_; }
  bool IsRunning() override { return running_; }
  bool Init() override { return opened_ = init_ok_; }
  void Start() override {
    running_ = true;
    ++log_->started;
  }
  void Stop(bool) override {
    if (running_) ++log_->stopped;
    running_ = false;
  }
  void Close() override { opened_ = false; }
  void SetSink(IAudioSink* sink) override { sink_ = sink; }

 private:
  DeviceLog* log_;
  bool init_ok_;
  bool opened_ = false;
  bool running_ = false;
  IAudioSink* sink_ = nullptr;
};

class FakeDevices : public ICaptureDevices {
 public:
  explicit FakeDevices(DeviceLog* log) : log_(log) {}
  bool have_mic = true, have_speaker = true, have_wave_in = true;
  bool mic_init_ok = true, speaker_init_ok = true, wave_in_init_ok = true;
  int mic_channels = 2;
  std::atomic<int> default_generation{0};  // changes the default endpoints' ids
  std::function<void()> on_closed;

  bool Enumerate() override { return true; }
  std::unique_ptr<AudioEndpointInfo> DefaultEndpoint(EDataFlow flow, ComPtr<IMMDevice>*) override {
    if (flow == eCapture ? !have_mic : !have_speaker) return nullptr;
    auto info = std::make_unique<AudioEndpointInfo>();
    info->flow = flow;
    info->state = DEVICE_STATE_ACTIVE;
    info->id = (flow == eCapture ? L"mic-" : L"spk-") + std::to_wstring(default_generation.load());
    info->format.Format.nChannels = static_cast<WORD>(flow == eCapture ? mic_channels : 2);
    return info;
  }
  std::unique_ptr<WaveDeviceInfo> DefaultWaveIn() override {
    if (!have_wave_in) return nullptr;
    return std::make_unique<WaveDeviceInfo>();
  }
  std::unique_ptr<ISinkCapture> NewWasapiCapture(const AudioEndpointInfo& e, ComPtr<IMMDevice>) override {
    const bool ok = e.flow == eCapture ? mic_init_ok : speaker_init_ok;
    if (ok) log_->Add("wasapi:" + WideToUtf8(e.id));
    return std::make_unique<FakeCapture>(log_, ok);
  }
  std::unique_ptr<ISinkCapture> NewWaveInCapture(const WaveDeviceInfo&, std::function<void()> closed) override {
    if (wave_in_init_ok) log_->Add("wavein");
    on_closed = std::move(closed);
    return std::make_unique<FakeCapture>(log_, wave_in_init_ok);
  }
  void SetHandlers(CDeviceManager::DefaultDeviceHandler on_default, CDeviceManager::StateHandler on_state) override {
    on_default_ = std::move(on_default);
    on_state_ = std::move(on_state);
  }
  bool RegisterNotification() override { return registered_ = true; }
  void UnregisterNotification() override { registered_ = false; }

  // Endpoint notifications, passed on as the device manager does: only while registered.
  void NotifyDefaultChanged(EDataFlow flow, const wchar_t* id) {
    if (registered_ && on_default_) on_default_(flow, id);
  }
  void NotifyStateChanged(const wchar_t* id, DWORD state) {
    if (registered_ && on_state_) on_state_(id, state);
  }

 private:
  DeviceLog* log_;
  std::atomic<bool> registered_{false};
  CDeviceManager::DefaultDeviceHandler on_default_;
  CDeviceManager::StateHandler on_state_;
};

struct Answer {
  std::string uuid;
  nlohmann::json info;
};

class CaptureAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test::Narrow(test::MakeTempDir(L"capture-app"));
    auto devices = std::make_unique<FakeDevices>(&log_);
    devices_ = devices.get();
    app_ = std::make_unique<CaptureApp>(std::move(devices), nullptr,
                                        [this](const std::string& uuid, const std::string& info) {
                                          std::lock_guard<std::mutex> lock(mutex_);
                                          answers_.push_back({uuid, nlohmann::json::parse(AnsiToUtf8String(info))});
                                        });
    app_->SetChangeQuietMs(kQuietMs);
    app_->SetDeviceChangeCallback([this](bool mic, bool wave_in) {
      std::lock_guard<std::mutex> lock(mutex_);
      changes_.push_back({mic, wave_in});
    });
  }
  void TearDown() override {
    app_.reset();
    test::RemoveTree(test::Widen(dir_));
  }

  void Start(const std::string& name, const std::string& extension = ".mp3", nlohmann::json options = {}) {
    nlohmann::json o = {{"mixFile", true}, {"splitChannel", true}};
    for (auto it = options.begin(); it != options.end(); ++it) o[it.key()] = it.value();
    app_->SetOptions(o);
    const std::string path = dir_ + "\\" + name;
    app_->SetMicFile(path + "-capture" + extension);
    app_->SetSpeakerFile(path + "-render" + extension);
    app_->SetMixFile(path + extension);
    app_->StartRecording(name, "uuid-" + name);
  }
  std::vector<Answer> answers() {
    std::lock_guard<std::mutex> lock(mutex_);
    return answers_;
  }
  size_t change_count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return changes_.size();
  }
  std::pair<bool, bool> last_change() {
    std::lock_guard<std::mutex> lock(mutex_);
    return changes_.back();
  }
  bool WaitChanges(size_t n, int timeout_ms = 2000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (change_count() < n) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  std::vector<std::string> opened() {
    std::lock_guard<std::mutex> lock(log_.mutex);
    return log_.opened;
  }
  // Hands each reported change to the controller, as the UI thread does, until
  // done() holds; false when it does not within the time.
  bool HandleChangesUntil(const std::function<bool()>& done, int timeout_ms = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
      std::pair<bool, bool> change;
      bool have = false;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (handled_ < changes_.size()) {
          change = changes_[handled_++];
          have = true;
        }
      }
      if (have) {
        app_->HandleDeviceChange(change.first, change.second);
        continue;
      }
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  static constexpr UINT kQuietMs = 60;
  std::string dir_;
  DeviceLog log_;
  FakeDevices* devices_ = nullptr;
  std::unique_ptr<CaptureApp> app_;
  std::mutex mutex_;
  std::vector<Answer> answers_;
  std::vector<std::pair<bool, bool>> changes_;
  size_t handled_ = 0;  // changes handed to HandleDeviceChange
};

TEST_F(CaptureAppTest, OpensBothSidesAndAnswersWithTheRealFileName) {
  // A name outside ASCII arrives as UTF-8 and must come back unchanged; the extension is the file's.
  Start(
      "r\xC3\xA9"
      "cital",
      ".wav");
  ASSERT_TRUE(app_->IsRecording());
  EXPECT_EQ(opened(), (std::vector<std::string>{"wasapi:spk-0", "wasapi:mic-0"}));
  EXPECT_EQ(log_.started, 2);
  ASSERT_EQ(answers().size(), 1u);
  EXPECT_EQ(answers()[0].uuid,
            "uuid-r\xC3\xA9"
            "cital");
  EXPECT_EQ(answers()[0].info["action"], "createfile");
  EXPECT_EQ(answers()[0].info["file"],
            "r\xC3\xA9"
            "cital.wav");
  EXPECT_EQ(answers()[0].info["status"], "success");
  app_->StopRecording();
  EXPECT_FALSE(app_->IsRecording());
  EXPECT_EQ(log_.alive, 0);
  EXPECT_GT(GetFileAttributesW(test::Widen(dir_ + "\\r\xC3\xA9"
                                                  "cital.wav")
                                   .c_str()),
            0u);
}

TEST_F(CaptureAppTest, AnswerKeepsNamesNoAnsiCodePageHolds) {
  // The answer passes through the ANSI code page on its way to the host;
  // CJK, Devanagari and a character outside the BMP must come back as sent.
  const char* names[] = {
      "r\xC3\xA9"
      "cital",
      "\xE8\xAF\xBE\xE5\xA0\x82\xE5\xBD\x95\xE9\x9F\xB3",
      "\xE0\xA4\xA7\xE0\xA5\x8D\xE0\xA4\xB5\xE0\xA4\xA8\xE0\xA4\xBF "
      "\xF0\x9F\x8E\xA4"};
  for (const char* name : names) {
    Start(name);
    ASSERT_FALSE(answers().empty());
    EXPECT_EQ(answers().back().uuid, std::string("uuid-") + name);
    EXPECT_EQ(answers().back().info["file"], std::string(name) + ".mp3");
    EXPECT_EQ(answers().back().info["status"], "success") << "the file is created under its real name";
    app_->StopRecording();
  }
}

TEST_F(CaptureAppTest, MicrophoneFallsBackToWaveIn) {
  struct Case {
    const char* name;
    bool wasapi_fails;
    int channels;
    bool force;
  } cases[] = {{"wasapi-fails", true, 2, false}, {"mono-mic", false, 1, false}, {"forced", false, 2, true}};
  for (const Case& c : cases) {
    devices_->mic_init_ok = !c.wasapi_fails;
    devices_->mic_channels = c.channels;
    log_.opened.clear();
    Start(c.name, ".mp3", {{"forceWaveIn", c.force}});
    EXPECT_TRUE(app_->mic_uses_wave_in()) << c.name;
    EXPECT_EQ(opened().back(), "wavein") << c.name;
    EXPECT_EQ(answers().back().info["status"], "success") << c.name;
    app_->StopRecording();
  }
}

TEST_F(CaptureAppTest, AnswersFailWhenNothingCanBeRecorded) {
  // No sound server: no endpoint, no waveIn device.
  devices_->have_mic = devices_->have_speaker = devices_->have_wave_in = false;
  Start("nodev");
  ASSERT_EQ(answers().size(), 1u);
  EXPECT_EQ(answers()[0].info["status"], "fail");
  EXPECT_FALSE(app_->IsRecording());

  // Both encoders off: no file is written, and the request still gets its answer.
  devices_->have_mic = devices_->have_speaker = devices_->have_wave_in = true;
  Start("noenc", ".mp3", {{"disableCaptureEncoder", true}, {"disableRenderEncoder", true}});
  ASSERT_EQ(answers().size(), 2u);
  EXPECT_EQ(answers()[1].info["status"], "fail");
  EXPECT_EQ(GetFileAttributesW(test::Widen(dir_ + "\\noenc.mp3").c_str()), INVALID_FILE_ATTRIBUTES);
  app_->StopRecording();

  // A second start while recording is refused with an answer; the first recording goes on.
  Start("first");
  app_->StartRecording("second", "uuid-second");
  ASSERT_EQ(answers().size(), 4u);
  EXPECT_EQ(answers()[3].uuid, "uuid-second");
  EXPECT_EQ(answers()[3].info["status"], "fail");
  EXPECT_TRUE(app_->IsRecording());
  app_->StopRecording();
}

TEST_F(CaptureAppTest, BurstOfDefaultChangesReopensOnceOnTheLastDevice) {
  // The two changes must come within the quiet time, also when this thread
  // waits for a loaded machine between them.
  constexpr UINT kBurstQuietMs = 1000;
  app_->SetChangeQuietMs(kBurstQuietMs);
  Start("burst");
  devices_->default_generation = 1;
  app_->OnDefaultDeviceChanged(eRender, L"spk-1");
  devices_->default_generation = 2;
  app_->OnDefaultDeviceChanged(eRender, L"spk-2");
  ASSERT_TRUE(WaitChanges(1, 30000));
  // A second timer would have fired within the quiet time after the first.
  std::this_thread::sleep_for(std::chrono::milliseconds(2 * kBurstQuietMs));
  EXPECT_EQ(change_count(), 1u);
  EXPECT_EQ(last_change(), std::make_pair(false, false));
  app_->HandleDeviceChange(false, false);
  EXPECT_EQ(opened().back(), "wasapi:spk-2");
  EXPECT_EQ(log_.alive, 2);  // the old speaker capture is gone

  // A state change of the recorded microphone is only noted.
  const size_t before = opened().size();
  app_->OnDeviceStateChanged(L"mic-0", DEVICE_STATE_UNPLUGGED);
  ASSERT_TRUE(WaitChanges(2, 30000));
  EXPECT_EQ(last_change(), std::make_pair(true, false));
  app_->HandleDeviceChange(true, false);
  EXPECT_EQ(opened().size(), before);
  app_->StopRecording();
}

TEST_F(CaptureAppTest, DefaultChangeReopensWhateverStateChangeComesWithIt) {
  // A new default device and a state change of the old one within the quiet
  // time, in both orders, through the device manager's notifications: the
  // side is reopened on the new default once. A state change alone is not.
  struct Case {
    bool microphone;
    bool default_first;
  } cases[] = {{false, true}, {false, false}, {true, true}, {true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.microphone ? "microphone" : "speaker") +
                 (c.default_first ? ", default change first" : ", state change first"));
    Start("change");
    const std::wstring prefix = c.microphone ? L"mic-" : L"spk-";
    const int before = devices_->default_generation;
    const std::wstring old_id = prefix + std::to_wstring(before);
    const std::wstring new_id = prefix + std::to_wstring(before + 1);
    const std::string reopened = "wasapi:" + WideToUtf8(new_id);
    const size_t opens = opened().size();
    devices_->default_generation = before + 1;
    auto default_changed = [&] { devices_->NotifyDefaultChanged(c.microphone ? eCapture : eRender, new_id.c_str()); };
    auto old_unplugged = [&] { devices_->NotifyStateChanged(old_id.c_str(), DEVICE_STATE_UNPLUGGED); };
    if (c.default_first) {
      default_changed();
      old_unplugged();
    } else {
      old_unplugged();
      default_changed();
    }
    EXPECT_TRUE(HandleChangesUntil([&] { return opened().back() == reopened; }));
    EXPECT_EQ(opened().size(), opens + 1);

    // The change was used up: a state change of the new device alone opens nothing.
    const size_t reported = change_count();
    devices_->NotifyStateChanged(new_id.c_str(), DEVICE_STATE_DISABLED);
    ASSERT_TRUE(WaitChanges(reported + 1, 5000));
    EXPECT_TRUE(HandleChangesUntil([&] { return handled_ == change_count(); }));
    EXPECT_EQ(opened().size(), opens + 1);
    app_->StopRecording();
  }
}

TEST_F(CaptureAppTest, ClosedWaveInIsReopened) {
  Start("wavein", ".mp3", {{"forceWaveIn", true}});
  ASSERT_TRUE(devices_->on_closed);
  devices_->on_closed();  // the driver closed the device
  ASSERT_TRUE(WaitChanges(1));
  EXPECT_EQ(last_change(), std::make_pair(true, true));
  app_->HandleDeviceChange(true, true);
  EXPECT_EQ(opened(), (std::vector<std::string>{"wasapi:spk-0", "wavein", "wavein"}));
  app_->StopRecording();
}

TEST_F(CaptureAppTest, StopKillsPendingTimersAndLateChangesOpenNothing) {
  Start("late");
  app_->OnDefaultDeviceChanged(eCapture, L"mic-1");
  app_->OnDefaultDeviceChanged(eRender, L"spk-1");
  app_->StopRecording();
  std::this_thread::sleep_for(std::chrono::milliseconds(4 * kQuietMs));
  EXPECT_EQ(change_count(), 0u);
  // A change already posted to the UI thread before the stop reaches it after the stop.
  const size_t before = opened().size();
  app_->HandleDeviceChange(false, false);
  app_->HandleDeviceChange(true, true);
  EXPECT_EQ(opened().size(), before);
  EXPECT_EQ(log_.alive, 0);
  // Changes after the stop arm nothing.
  app_->OnWaveInClosed();
  std::this_thread::sleep_for(std::chrono::milliseconds(3 * kQuietMs));
  EXPECT_EQ(change_count(), 0u);
}

TEST_F(CaptureAppTest, DestructorWithPendingTimerDoesNotCallBack) {
  Start("dtor");
  app_->OnDefaultDeviceChanged(eRender, L"spk-1");
  app_.reset();
  std::this_thread::sleep_for(std::chrono::milliseconds(3 * kQuietMs));
  EXPECT_EQ(change_count(), 0u);
}

}  // namespace
}  // namespace zarn::audio

#include "audio-recorder/apps/capture/CaptureWindow.h"

namespace zarn::audio {
namespace {

TEST(CaptureWindowLog, EachRecordingGetsItsOwnLogName) {
  const std::string logs = "C:\\temp\\logs\\zarn-audio-recorder\\";
  const struct {
    const char* path;
    const char* log;
  } cases[] = {
      // The separator of the path stays: two in a row, which the file system accepts.
      {"D:\\rec\\abc", "C:\\temp\\logs\\zarn-audio-recorder\\\\abc-1.7.4-log"},
      // A path written with '/' only still names a log of its own in the logs folder.
      {"D:/rec/abc", "C:\\temp\\logs\\zarn-audio-recorder\\\\abc-1.7.4-log"},
      {"abc", "C:\\temp\\logs\\zarn-audio-recorder\\\\abc-1.7.4-log"},
  };
  for (const auto& c : cases) EXPECT_EQ(CaptureWindow::RecordingLogPath(logs, c.path), c.log) << c.path;
}

}  // namespace
}  // namespace zarn::audio
