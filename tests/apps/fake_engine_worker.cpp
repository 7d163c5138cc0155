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
// ZARN_TEST_ENTER_ROOM_MS in the environment shortens the view's enter-room
// grace time.
#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Util/LogLine.h"
#include "VideoEngine/IVideoEngine.h"
#include "VideoEngine/RoomContext.h"
#include "VideoRender/PictureHelpers.h"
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
    for (int n = 0;; ++n) {
      {
        std::unique_lock<std::mutex> lock(lock_);
        if (wake_.wait_for(lock, std::chrono::milliseconds(66), [this] { return stop_; })) return;
      }
      if (remote_leave_.exchange(false) && remote_in_) {
        remote_in_ = false;
        callback->OnEngineEvent(zarn::kEventUserLeft, kRemoteUser, 0);
      }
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
  if (const char* ms = std::getenv("ZARN_TEST_ENTER_ROOM_MS"))
    zarn::CVideoView::SetEnterRoomTiming(static_cast<DWORD>(std::atoi(ms)), 100);
  const bool none = command_line && std::string(command_line).find("--no-engines") != std::string::npos;
  return zarn::RunVideoRender(instance, [none](int type, HWND) -> zarn::IVideoEngine* {
    return !none && type >= 0 && type <= 2 ? new LoggingEngine(type) : nullptr;
  });
}
