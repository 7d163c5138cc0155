#include "record-screen/ScreenRecord/SnapMgr.h"

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "Util/LogLine.h"

namespace zarn::recscreen {
namespace {

int64_t SteadyUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool IsWindows8OrLater() {
  OSVERSIONINFOEXW v{};
  v.dwOSVersionInfoSize = sizeof(v);
  v.dwMajorVersion = 6;
  v.dwMinorVersion = 2;
  v.wServicePackMajor = 0;
  DWORDLONG mask = 0;
  mask = VerSetConditionMask(mask, VER_MAJORVERSION, VER_GREATER_EQUAL);
  mask = VerSetConditionMask(mask, VER_MINORVERSION, VER_GREATER_EQUAL);
  mask = VerSetConditionMask(mask, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
  return VerifyVersionInfoW(&v, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR, mask) != FALSE;
}

// Loads a back-end library, creates its object and initialises it. A library
// without the export stays loaded (and unused); a failed Init drops everything.
template <typename Interface, typename Factory>
void LoadBackend(const char* file, const char* export_name, const char* log_name, UniqueModule* module,
                 std::unique_ptr<Interface, DeskgrabDelete>* object) {
  module->reset(LoadLibraryA(file));
  if (!*module) return;
  auto create = reinterpret_cast<Factory>(GetProcAddress(module->get(), export_name));
  if (!create) return;
  object->reset(create());
  if (!*object) return;
  int code = (*object)->Init();
  ZARN_LOGF(static_cast<int>(LogLevel::Info), "%s result ,error code:%d", log_name, code);
  if (code != kDeskgrabOk) {
    (*object)->Uninit();
    object->reset();
    module->reset();
  }
}

}  // namespace

SnapMgr::SnapMgr() {
  if (IsWindows8OrLater())
    LoadBackend<IDeskgrab_DXGI, CreateDeskgrabDxgiFn>("deskgrab_dxgi.dll", "CreateDeskgrabDxgi", "InitDxgi",
                                                      &dxgi_module_, &dxgi_);
  LoadBackend<IDeskgrab_DDraw, CreateDeskgrabDDrawFn>("deskgrab_ddraw.dll", "CreateDeskgrabDDraw", "InitDDraw",
                                                      &ddraw_module_, &ddraw_);
  thread_.Start([this] { CaptureLoop(); }, L"recscreen-snap");
}

SnapMgr::~SnapMgr() {
  exit_ = true;
  stop_ = true;
  {
    std::lock_guard<std::mutex> lock(wake_mutex_);
    ++wake_count_;
  }
  wake_cv_.notify_all();
  thread_.Join();
  DropDxgi();
  DropDDraw();
  std::lock_guard<std::mutex> lock(frame_mutex_);
  frames_.clear();
}

void SnapMgr::DropDxgi() {
  if (dxgi_) dxgi_->Uninit();
  dxgi_.reset();
  dxgi_module_.reset();
}

void SnapMgr::DropDDraw() {
  if (ddraw_) ddraw_->Uninit();
  ddraw_.reset();
  ddraw_module_.reset();
}

void SnapMgr::Start(const std::string& title, const RECT& rect, int64_t interval_us) {
  std::lock_guard<std::mutex> capture(capture_mutex_);
  {
    std::lock_guard<std::mutex> lock(wake_mutex_);
    interval_us_ = interval_us > 0 ? interval_us : 1;
    rect_ = rect;
    stop_ = false;
    gdi_.SetTarget(title, rect);
    picture_.SetTarget(title, rect.right - rect.left, rect.bottom - rect.top);
    if (dxgi_) dxgi_->SetWindowName(title.c_str());
    if (ddraw_) ddraw_->SetWindowName(title.c_str());
    ZARN_LOG(LogLevel::Info) << "capture back-end: " << (dxgi_ ? "dxgi" : ddraw_ ? "ddraw" : "gdi");
    ++wake_count_;
  }
  wake_cv_.notify_all();
}

void SnapMgr::Stop() {
  std::lock_guard<std::mutex> lock(wake_mutex_);
  stop_ = true;
  ++wake_count_;
  wake_cv_.notify_all();
  std::lock_guard<std::mutex> frames(frame_mutex_);
  frames_.clear();
}

void SnapMgr::CaptureLoop() {
  while (!exit_) {
    {
      std::unique_lock<std::mutex> lock(wake_mutex_);
      wake_cv_.wait(lock, [this] { return wake_count_ != 0; });
      --wake_count_;
    }
    if (exit_) break;
    int64_t interval = interval_us_;
    int64_t start = SteadyUs();
    int64_t n = 0;
    while (!stop_) {
      CaptureOne();
      ++n;
      int64_t elapsed = SteadyUs() - start;
      if (n * interval > elapsed) {
        // Paced on start + n * interval: a late picture shortens the next wait.
        std::unique_lock<std::mutex> lock(wake_mutex_);
        wake_cv_.wait_for(lock, std::chrono::microseconds(n * interval - elapsed), [this] { return stop_.load(); });
      }
    }
  }
}

void SnapMgr::CaptureOne() {
  std::lock_guard<std::mutex> capture(capture_mutex_);
  CapturedFrame frame;
  frame.time_us = SteadyUs();
  {
    std::lock_guard<std::mutex> lock(frame_mutex_);
    if (frames_.size() > kQueueThreshold) {
      frame.pixels = std::move(frames_.front().pixels);
      frames_.pop_front();
    }
  }
  int32_t width = rect_.right - rect_.left;
  int32_t height = rect_.bottom - rect_.top;
  if (width <= 0 || height <= 0) return;
  uint32_t size = static_cast<uint32_t>(width) * static_cast<uint32_t>(height) * 4;
  // A buffer still shared with the composition is left to it.
  if (!frame.pixels || frame.pixels.use_count() > 1 || frame.pixels->size() < size)
    frame.pixels = std::make_shared<std::vector<uint8_t>>(size);
  std::memset(frame.pixels->data(), 0, size);
  frame.bits_per_pixel = 32;
  frame.width = width;
  frame.height = height;
  frame.size = size;

  // A picture, or none this time: keep the back-end; a failure drops it and
  // the next one tries the same picture.
  bool answered = false;
  bool captured = false;
  auto attempt = [&](auto& backend, const char* log_format, void (SnapMgr::*drop)()) {
    if (!backend || answered) return;
    int result = 0;
    auto capture = [&backend](uint8_t* buffer, int length) { return backend->Capture(buffer, length, true); };
    WindowPicture::Result taken = picture_.Take(capture, frame.pixels->data(), &result);
    if (taken != WindowPicture::Result::kFailed) {
      answered = true;
      captured = taken == WindowPicture::Result::kPicture;
      return;
    }
    ZARN_LOGF(static_cast<int>(LogLevel::Info), log_format, result);
    (this->*drop)();
  };
  attempt(dxgi_, "dxgi failed,so use ddraw, err = %d", &SnapMgr::DropDxgi);
  attempt(ddraw_, "ddraw failed,so use gdi, err = %d", &SnapMgr::DropDDraw);
  if (!answered) captured = gdi_.Capture(&frame);
  if (!captured) return;
  std::lock_guard<std::mutex> lock(frame_mutex_);
  frames_.push_back(std::move(frame));
}

bool SnapMgr::TakeFrame(int64_t t_us, CapturedFrame* frame) {
  std::lock_guard<std::mutex> lock(frame_mutex_);
  if (frames_.empty()) return false;
  auto pick = frames_.begin();
  int64_t best = std::llabs(pick->time_us - t_us);
  for (auto it = std::next(frames_.begin()); it != frames_.end(); ++it) {
    int64_t d = std::llabs(it->time_us - t_us);
    if (d < best) {
      best = d;
      pick = it;
    }
  }
  frames_.erase(frames_.begin(), pick);
  *frame = *pick;
  return true;
}

}  // namespace zarn::recscreen
