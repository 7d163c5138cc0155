#include "VideoRender/VideoView.h"

#include <cstring>

#include "Util/MessageSender.h"
#include "Util/WinHandle.h"
#include "VideoEngine/RoomContext.h"
#include "VideoRender/PictureHelpers.h"
#include "Messages/VideoAckMessage.h"

namespace zarn {

CVideoView::CVideoView(HWND window) : window_(window), paint_thread_(std::make_unique<IThread>()) {
  paint_thread_->Start(&CVideoView::PaintThreadProc, reinterpret_cast<UINT_PTR>(this));
}

CVideoView::~CVideoView() { Shutdown(); }

void CVideoView::Shutdown() {
  DisarmWatchdog();
  if (paint_thread_) {
    paint_thread_->Stop();
    paint_thread_.reset();  // joins
  }
}

void CVideoView::SetPaneRects(const RECT& small_pane, const RECT& large_pane) {
  {
    std::lock_guard<std::mutex> lock(paint_lock_);
    small_rect_ = small_pane;
    large_rect_ = large_pane;
    small_only_ = false;
  }
  Refresh();
}

void CVideoView::ToggleSwap() {
  {
    std::lock_guard<std::mutex> lock(state_lock_);
    swap_ = !swap_;
  }
  Refresh();
}

bool CVideoView::IsLocalUser(const std::string& user_id) {
  CRoomContext& room = CRoomContext::GetInstance();
  // Without own video every user but a student is shown on the own side.
  if (!room.GetPushStream().video) return room.GetUserType(user_id) != 2;
  return user_id == room.GetUserId(false);
}

void CVideoView::OnUserJoined(const std::string& user_id) {
  bool local = IsLocalUser(user_id);
  {
    std::lock_guard<std::mutex> lock(state_lock_);
    flags_ &= ~(local ? (kLocalLeft | kLocalCameraFailed) : (kRemoteLeft | kRemoteCameraFailed));
    flags_ |= local ? kLocalJoined : kRemoteJoined;
    if (local) {
      start_tick_ = GetTickCount();
    } else if (watchdog_done_) {
      start_tick_ = GetTickCount();
      ArmWatchdog();
    }
  }
  Refresh();
}

void CVideoView::OnUserLeft(const std::string& user_id) {
  bool local = IsLocalUser(user_id);
  {
    std::lock_guard<std::mutex> lock(state_lock_);
    flags_ &= ~(local ? kLocalJoined : kRemoteJoined);
    flags_ |= local ? kLocalLeft : kRemoteLeft;
  }
  Refresh();
}

void CVideoView::OnCameraFailed(const std::string& user_id) {
  bool local = IsLocalUser(user_id);
  {
    std::lock_guard<std::mutex> lock(state_lock_);
    flags_ |= local ? kLocalCameraFailed : kRemoteCameraFailed;
  }
  Refresh();
}

bool CVideoView::OnVideoFrame(VideoFrame* frame, const std::string& user_id) {
  if (!frame || !frame->data || frame->width <= 0 || frame->height == 0) return false;
  bool local = IsLocalUser(user_id);
  {
    std::lock_guard<std::mutex> lock(state_lock_);
    if (flags_ == 0) return false;  // frames before any join are dropped
    if (local) flags_ = (flags_ | kLocalVideo | kLocalJoined) & ~kLocalCameraFailed;
    else flags_ = (flags_ | kRemoteVideo | kRemoteJoined) & ~kRemoteCameraFailed;
  }
  StoreFrame(*frame, local);
  return true;
}

void CVideoView::StoreFrame(const VideoFrame& frame, bool local) {
  bool swap = swapped();
  uint32_t stride = DibStride(frame.width, frame.bitsPerPixel);
  int rows = frame.height < 0 ? -frame.height : frame.height;
  size_t length = static_cast<size_t>(stride) * static_cast<size_t>(rows);
  if (length == 0 || length > frame.size) return;  // a buffer shorter than its picture is not read
  {
    std::lock_guard<std::mutex> lock(paint_lock_);
    bool to_large = local == swap;  // by default the remote user is large
    Slot& slot = to_large ? large_ : small_;
    small_only_ = !to_large;
    slot.bitsPerPixel = frame.bitsPerPixel;
    slot.width = frame.width;
    slot.height = frame.height;
    slot.pixels.assign(frame.data.get(), frame.data.get() + length);
  }
  if (paint_thread_) paint_thread_->Wake();
}

void CVideoView::Start() {
  DisarmWatchdog();
  {
    std::lock_guard<std::mutex> lock(state_lock_);
    start_tick_ = GetTickCount();
    flags_ = 0;
    ArmWatchdog();
  }
  Refresh();
}

void CVideoView::Stop() {
  DisarmWatchdog();
  {
    std::lock_guard<std::mutex> lock(state_lock_);
    flags_ = 0;
  }
  Refresh();
}

uint32_t CVideoView::state() const {
  std::lock_guard<std::mutex> lock(state_lock_);
  return flags_;
}

bool CVideoView::swapped() const {
  std::lock_guard<std::mutex> lock(state_lock_);
  return swap_;
}

bool CVideoView::watchdogArmed() const {
  std::lock_guard<std::mutex> lock(state_lock_);
  return !watchdog_done_;
}

void CVideoView::ArmWatchdog() {
  if (watchdog_) {
    // A decided timer still exists; it does nothing more, and a new one replaces it below.
    DeleteTimerQueueTimer(nullptr, watchdog_, nullptr);
    watchdog_ = nullptr;
  }
  watchdog_done_ = false;
  if (!CreateTimerQueueTimer(&watchdog_, nullptr, &CVideoView::WatchdogProc, this, 1000, 1000,
                             WT_EXECUTEDEFAULT)) {
    watchdog_ = nullptr;
    watchdog_done_ = true;
  }
}

void CVideoView::DisarmWatchdog() {
  HANDLE timer;
  {
    std::lock_guard<std::mutex> lock(state_lock_);
    timer = watchdog_;
    watchdog_ = nullptr;
    watchdog_done_ = true;
  }
  // Waits for a check that is running; it finds the watchdog done and returns.
  if (timer) DeleteTimerQueueTimer(nullptr, timer, INVALID_HANDLE_VALUE);
}

void CALLBACK CVideoView::WatchdogProc(void* self, BOOLEAN) {
  auto* view = static_cast<CVideoView*>(self);
  DWORD start;
  {
    std::lock_guard<std::mutex> lock(view->state_lock_);
    if (view->watchdog_done_) return;
    start = view->start_tick_;
  }
  view->CheckEnterRoom(GetTickCount() - start);
}

void CVideoView::CheckEnterRoom(DWORD elapsed_ms) {
  if (elapsed_ms <= kEnterRoomGraceMs) return;
  bool timed_out;
  {
    std::lock_guard<std::mutex> lock(state_lock_);
    if (watchdog_done_) return;
    watchdog_done_ = true;
    timed_out = !(flags_ & kLocalJoined);
    if (!timed_out) {
      // In the room but no video within the grace time: that side's camera failed.
      if (!(flags_ & kLocalVideo)) flags_ |= kLocalCameraFailed;
      if (!(flags_ & kRemoteVideo)) flags_ |= kRemoteCameraFailed;
    }
  }
  Refresh();
  if (timed_out) {
    VideoAckMessage ack("");
    ack.status = 201;
    ack.decription = "enter room timeout!";
    ack.userId = CRoomContext::GetInstance().GetUserId(false);
    CMessageSender::GetInstance().SendMessage(ack);
  }
}

void CVideoView::Refresh() {
  if (paint_thread_) paint_thread_->Wake();
}

void CALLBACK CVideoView::PaintThreadProc(UINT_PTR self) { reinterpret_cast<CVideoView*>(self)->Paint(); }

void CVideoView::Paint() {
  std::lock_guard<std::mutex> lock(paint_lock_);
  if (!window_) return;
  WindowDc dc(window_);
  if (!dc) return;
  auto draw = [&](const Slot& slot, const RECT& to) {
    if (slot.pixels.empty() || to.right <= to.left || to.bottom <= to.top) return;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = slot.width;
    info.bmiHeader.biHeight = slot.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = static_cast<WORD>(slot.bitsPerPixel);
    info.bmiHeader.biCompression = BI_RGB;
    int rows = slot.height < 0 ? -slot.height : slot.height;
    SetStretchBltMode(dc.get(), COLORONCOLOR);
    StretchDIBits(dc.get(), to.left, to.top, to.right - to.left, to.bottom - to.top, 0, 0, slot.width, rows,
                  slot.pixels.data(), &info, DIB_RGB_COLORS, SRCCOPY);
  };
  if (!small_only_) draw(large_, large_rect_);
  draw(small_, small_rect_);
}

}  // namespace zarn
