// zarn-video-render with stand-in engines: each logs what it is asked to do,
// so the end-to-end tests see engine selection and switching without any SDK.
// Engines 0 to 2 exist; 3 ("tern") is missing, as on Windows XP. With
// "--no-engines" on the command line the engine table stays empty.
//
// A started engine also plays a small call: the own user and the remote
// user "2002" join, and both send video at 15 frames per second, each a
// picture of its own colour (own camera blue, remote user red) with a white
// bar moving along its top. Start options and "config" steer it:
//   "fakeNoJoin": true        nobody joins and no video comes
//   "fakeRemoteLeave": true   (config) the remote user leaves
// The remote user "2002" and an audio-only user "2003" also speak, through the
// engines' audio callback into the highlight recorder: "2002" a 440 Hz tone in
// 48 kHz stereo, "2003" a 1000 Hz tone in 32 kHz mono, each at 0.45 of full scale.
// ZARN_TEST_ENTER_ROOM_MS in the environment shortens the view's enter-room
// grace time. ZARN_TEST_MONITOR scripts the CPU/memory samples that the
// face-AI host judges: "<ms between samples>;<busy %>,<total MB>,<free MB>;..."
// (the last one repeats; a busy share of -1 is a sample without time passed).
// ZARN_TEST_HOLD_SENDER_AT_EXIT (any value) holds the pipe's sender from the
// host's "exit" until the program's end lets it write, as on a loaded machine.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ServiceUtil/MessageHandling.h"
#include "Util/CpuMemoryMonitor.h"
#include "Util/LogLine.h"
#include "VideoEngine/IVideoEngine.h"
#include "VideoEngine/RoomContext.h"
#include "VideoRender/PictureHelpers.h"
#include "VideoRender/SplendidMgr.h"
#include "VideoRender/VideoView.h"
#include "apps/ProcessObjects.h"
#include "apps/RequestLog.h"
#include "apps/VideoRenderApp.h"

namespace {

const char kRemoteUser[] = "2002";

// A picture of one colour in I420, turned into the engines' bottom-up RGB rows.
class PictureSource {
 public:
  PictureSource(int width, int height, uint8_t r, uint8_t g, uint8_t b) : width_(width), height_(height) {
    int y = (66 * r + 129 * g + 25 * b + 128) / 256 + 16;
    int u = (-38 * r - 74 * g + 112 * b + 128) / 256 + 128;
    int v = (112 * r - 94 * g - 18 * b + 128) / 256 + 128;
    y_.assign(static_cast<size_t>(width) * height, static_cast<uint8_t>(y));
    u_.assign(static_cast<size_t>(width / 2) * (height / 2), static_cast<uint8_t>(u));
    v_.assign(u_.size(), static_cast<uint8_t>(v));
  }
  // Frame n: the bar has moved n steps.
  void Make(int n, zarn::VideoFrame& frame) {
    std::vector<uint8_t> y = y_;
    int bar = (n * 8) % width_;
    for (int row = 0; row < height_ / 10; ++row)
      for (int x = bar; x < bar + width_ / 10 && x < width_; ++x) y[static_cast<size_t>(row) * width_ + x] = 235;
    frame.bitsPerPixel = 24;
    frame.width = width_;
    frame.height = height_;
    frame.size = zarn::DibStride(width_, 24) * static_cast<uint32_t>(height_);
    if (!frame.data) frame.data = std::shared_ptr<uint8_t[]>(new uint8_t[frame.size]);
    // Negative height: the decoder's top row becomes the DIB's last row.
    zarn::ConvertI420ToRgb(y.data(), width_, u_.data(), width_ / 2, v_.data(), width_ / 2, frame.data.get(), width_,
                           -height_, 24);
  }

 private:
  int width_, height_;
  std::vector<uint8_t> y_, u_, v_;
};

// A sine tone in 10 ms blocks of 16-bit PCM, every channel the same.
class ToneSource {
 public:
  ToneSource(const char* user, double hz, int rate, int channels)
      : user_(user), hz_(hz), rate_(rate), channels_(channels) {}
  // Pushes the blocks due after elapsed_ms of the call.
  void PushUntil(int64_t elapsed_ms) {
    const int frames = rate_ / 100;
    std::vector<int16_t> block(static_cast<size_t>(frames) * channels_);
    for (; pushed_ms_ + 10 <= elapsed_ms; pushed_ms_ += 10) {
      for (int i = 0; i < frames; ++i, ++n_) {
        auto v = static_cast<int16_t>(0.45 * 32767 * std::sin(2 * 3.14159265358979 * hz_ * n_ / rate_));
        for (int c = 0; c < channels_; ++c) block[static_cast<size_t>(i) * channels_ + c] = v;
      }
      zarn::SplendidMgr::GetInstance().PushAudio(block.data(), static_cast<uint32_t>(frames),
                                                 static_cast<uint8_t>(channels_), rate_, user_);
    }
  }

 private:
  std::string user_;
  double hz_;
  int rate_, channels_;
  int64_t pushed_ms_ = 0;
  int64_t n_ = 0;
};

// The scripted CPU/memory samples of ZARN_TEST_MONITOR.
void ScriptMonitor(const std::string& script) {
  struct Step {
    int busy;
    uint64_t total_mb, avail_mb;
  };
  std::vector<Step> steps;
  DWORD interval = static_cast<DWORD>(std::atoi(script.c_str()));
  for (size_t at = script.find(';'); at != std::string::npos; at = script.find(';', at + 1)) {
    Step s = {};
    unsigned long long total = 0, avail = 0;
    if (std::sscanf(script.c_str() + at + 1, "%d,%llu,%llu", &s.busy, &total, &avail) == 3) {
      s.total_mb = total;
      s.avail_mb = avail;
      steps.push_back(s);
    }
  }
  if (steps.empty()) return;
  size_t next = 0;
  zarn::CpuMemoryMonitor::CpuTimes clock;
  zarn::CpuMemoryMonitor::SetSource(
      [steps, next, clock](zarn::CpuMemoryMonitor::CpuTimes* t, MEMORYSTATUSEX* m) mutable {
        const Step& s = steps[std::min(next++, steps.size() - 1)];
        if (s.busy >= 0) {  // 1000 ticks pass, busy per cent of them at work
          clock.kernel += 500;
          clock.user += 500;
          clock.idle += static_cast<uint64_t>(1000 - s.busy * 10);
        }
        *t = clock;
        m->dwLength = sizeof(*m);
        m->dwMemoryLoad = 50;
        m->ullTotalPhys = s.total_mb << 20;
        m->ullAvailPhys = s.avail_mb << 20;
        return true;
      },
      interval);
}

class LoggingEngine : public zarn::IVideoEngine {
 public:
  explicit LoggingEngine(int type) : type_(type) {}
  void Release() override {
    ZARN_LOG(zarn::LogLevel::Info) << "fake engine " << type_ << " Release";
    EndCall();
    delete this;
  }
  void Start(const nlohmann::json& options, zarn::IVideoEngineCallback* callback) override {
    ZARN_LOG(zarn::LogLevel::Info) << "fake engine " << type_ << " Start " << zarn::MaskSecretsText(options.dump())
                                   << (callback ? " with callback" : "");
    EndCall();
    if (!callback || (options.is_object() && options.value("fakeNoJoin", false))) return;
    remote_in_ = true;
    stop_ = false;
    call_ = std::thread([this, callback] { PlayCall(callback); });
  }
  void Config(const nlohmann::json& options) override {
    ZARN_LOG(zarn::LogLevel::Info) << "fake engine " << type_ << " Config " << options.dump();
    if (options.is_object() && options.value("fakeRemoteLeave", false)) remote_leave_ = true;
  }
  void Stop() override {
    ZARN_LOG(zarn::LogLevel::Info) << "fake engine " << type_ << " Stop";
    EndCall();
  }
  void StreamConfig(const nlohmann::json& config) override {
    ZARN_LOG(zarn::LogLevel::Info) << "fake engine " << type_ << " StreamConfig " << config.dump();
  }
  bool OnDeviceChanged(zarn::DeviceChangeEvent*) override { return true; }

 private:
  ~LoggingEngine() override = default;

  void EndCall() {
    {
      std::lock_guard<std::mutex> lock(lock_);
      stop_ = true;
    }
    wake_.notify_all();
    if (call_.joinable()) call_.join();
  }

  // The engine's "SDK thread": joins, then frames until stopped.
  void PlayCall(zarn::IVideoEngineCallback* callback) {
    const std::string own = zarn::CRoomContext::GetInstance().GetUserId(false);
    callback->OnEngineEvent(zarn::kEventUserJoined, own, 0);
    callback->OnEngineEvent(zarn::kEventUserJoined, kRemoteUser, 0);
    PictureSource camera(320, 240, 40, 80, 220);
    PictureSource remote(640, 480, 220, 60, 40);
    zarn::VideoFrame local_frame, remote_frame;
    ToneSource voice_2002(kRemoteUser, 440, 48000, 2);
    ToneSource voice_2003("2003", 1000, 32000, 1);
    const DWORD call_start = GetTickCount();
    for (int n = 0;; ++n) {
      {
        std::unique_lock<std::mutex> lock(lock_);
        if (wake_.wait_for(lock, std::chrono::milliseconds(66), [this] { return stop_; })) return;
      }
      if (remote_leave_.exchange(false) && remote_in_) {
        remote_in_ = false;
        callback->OnEngineEvent(zarn::kEventUserLeft, kRemoteUser, 0);
      }
      const int64_t elapsed = static_cast<int64_t>(GetTickCount() - call_start);
      voice_2002.PushUntil(elapsed);
      voice_2003.PushUntil(elapsed);
      camera.Make(n, local_frame);
      callback->OnVideoFrame(&local_frame, own);
      if (remote_in_) {
        remote.Make(n, remote_frame);
        callback->OnVideoFrame(&remote_frame, kRemoteUser);
      }
    }
  }

  int type_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::atomic<bool> remote_leave_{false};
  bool remote_in_ = false;  // call thread only
  std::thread call_;
};

}  // namespace

static zarn::ProcessObjects g_process_objects;

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR command_line, int) {
  if (const char* script = std::getenv("ZARN_TEST_MONITOR")) ScriptMonitor(script);
  if (const char* ms = std::getenv("ZARN_TEST_ENTER_ROOM_MS"))
    zarn::CVideoView::SetEnterRoomTiming(static_cast<DWORD>(std::atoi(ms)), 100);
  if (std::getenv("ZARN_TEST_HOLD_SENDER_AT_EXIT")) zarn::CMessageHandling::GetInstance().HoldSenderAtExitForTest();
  const bool none = command_line && std::string(command_line).find("--no-engines") != std::string::npos;
  return zarn::RunVideoRender(instance, [none](int type, HWND) -> zarn::IVideoEngine* {
    return !none && type >= 0 && type <= 2 ? new LoggingEngine(type) : nullptr;
  });
}
