/*
 * Drives a window with a small pane and a large pane, each holding either live video or a status
 * picture. Join, leave, camera and frame events update flags_ under state_lock_.
 * UpdateStatusPictures then maps the flags to a picture for each pane through
 * ChooseStatusPictures. Valid frames are also passed on to face analysis, the recorder and the
 * picture record. StoreIntoPane copies each picture under paint_lock_ and wakes the paint thread,
 * which draws both panes. A timer-queue watchdog, armed by Start, decides after the grace time
 * whether the own side is in the room. It marks cameras as failed, or sends one timeout report per
 * run.
 */
#include "VideoRender/VideoView.h"

#include <cstring>

#include "FaceAi/FaceAi.h"
#include "Messages/VideoAckMessage.h"
#include "Util/LogLine.h"
#include "Util/MessageSender.h"
#include "Util/Minidump.h"
#include "VideoEngine/RoomContext.h"
#include "VideoRender/PictureHelpers.h"
#include "VideoRender/PictureRecord.h"
#include "VideoRender/SplendidMgr.h"

namespace zarn {
namespace {

// These values are shared by the whole process. Each view copies them in its constructor, so
// SetEnterRoomTiming affects only views created later.
std::atomic<DWORD> g_grace_ms{CVideoView::kEnterRoomGraceMs};
std::atomic<DWORD> g_period_ms{CVideoView::kEnterRoomPeriodMs};

// Load order of the pictures.
const int kPictureIds[] = {kPictureSmallCameraFailed, kPictureCameraFailedOther, kPictureCameraFailedTeacher,
                           kPictureSmallWaiting,      kPictureConnecting,        kPictureRemoteCameraFailed,
                           kPictureNotInRoom,         kPictureRemoteMissing,     kPictureRemoteLeft};

}  // namespace

void CVideoView::SetEnterRoomTiming(DWORD grace_ms, DWORD period_ms) {
  g_grace_ms = grace_ms;
  // A timer-queue period of 0 would fire only once. Using 1 ms instead keeps the watchdog checking
  // repeatedly.
  g_period_ms = period_ms ? period_ms : 1;
}

// Returns the {small, large} picture ids, where 0 leaves that pane as it is. For example, suppose
// f is kLocalJoined|kLocalVideo, not swapped, with no remote joined, since_start 5000 and grace_ms
// 3000. The small pane gives 0 because own video flows, and the large pane gives
// kPictureRemoteMissing.
CVideoView::PanePictures CVideoView::ChooseStatusPictures(uint32_t f, bool swap, int own_user_type, DWORD since_start,
                                                          DWORD grace_ms) {
  const int own_failed = own_user_type == 1 ? kPictureCameraFailedTeacher : kPictureCameraFailedOther;
  // A side's pane: its failure picture, nothing while its video comes, else the waiting picture.
  auto side = [&](uint32_t failed, uint32_t video, int failed_picture, int waiting_picture) {
    if (f & failed) return failed_picture;
    if (f & video) return 0;
    return waiting_picture;
  };
  // With no flags at all, no join has been seen yet.
  if (f == 0) return {kPictureSmallWaiting, kPictureConnecting};
  if (!(f & kLocalJoined) || (f & kLocalLeft)) return {kPictureSmallCameraFailed, kPictureNotInRoom};
  if (f & kRemoteJoined) {
    if (!swap)
      return {side(kLocalCameraFailed, kLocalVideo, kPictureSmallCameraFailed, kPictureSmallWaiting),
              side(kRemoteCameraFailed, kRemoteVideo, kPictureRemoteCameraFailed, kPictureConnecting)};
    return {side(kRemoteCameraFailed, kRemoteVideo, kPictureSmallCameraFailed, kPictureSmallWaiting),
            side(kLocalCameraFailed, kLocalVideo, own_failed, kPictureConnecting)};
  }
  if (!swap) {
    int large = (f & kRemoteLeft)         ? kPictureRemoteLeft
                : since_start <= grace_ms ? kPictureConnecting
                                          : kPictureRemoteMissing;
    return {side(kLocalCameraFailed, kLocalVideo, kPictureSmallCameraFailed, kPictureSmallWaiting), large};
  }
  return {kPictureSmallCameraFailed, side(kLocalCameraFailed, kLocalVideo, own_failed, kPictureConnecting)};
}

// The default sink sends acks through the message sender. Status pictures load in kPictureIds
// order. The paint thread starts last, once the renderer and pictures exist.
CVideoView::CVideoView(HWND window)
    : window_(window),
      grace_ms_(g_grace_ms.load()),
      period_ms_(g_period_ms.load()),
      report_([](VideoAckMessage& ack) { CMessageSender::GetInstance().SendMessage(ack); }) {
  renderer_ = std::make_unique<CDrawDibVideoRender>(window_);
  pictures_.reserve(sizeof(kPictureIds) / sizeof(kPictureIds[0]));
  for (int id : kPictureIds) pictures_.emplace_back(id);
  paint_thread_ = std::make_unique<IThread>();
  paint_thread_->Start(&CVideoView::PaintThread, reinterpret_cast<UINT_PTR>(this));
}

CVideoView::~CVideoView() { Shutdown(); }

// The watchdog is disarmed first, so no timer check can run after the view is gone. Running this a
// second time finds nothing left to stop.
void CVideoView::Shutdown() {
  DisarmWatchdog();
  if (paint_thread_) {
    paint_thread_->Stop();
    paint_thread_.reset();  // joins
  }
}

// Clearing small_only_ makes the next paint draw the large pane again, into its new rectangle.
void CVideoView::SetPaneRects(const RECT& small_pane, const RECT& large_pane) {
  std::lock_guard<std::mutex> lock(paint_lock_);
  small_rect_ = small_pane;
  large_rect_ = large_pane;
  small_only_ = false;
  if (paint_thread_) paint_thread_->Wake();
}

void CVideoView::ToggleSwap() {
  {
    std::lock_guard<std::mutex> lock(state_lock_);
    swap_ = !swap_;
  }
  UpdateStatusPictures();
}

// When the own stream sends no video, every user whose type is not 2 counts as local.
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
    // A join clears that side's left and camera-failed flags before marking it joined.
    flags_ &= ~(local ? (kLocalLeft | kLocalCameraFailed) : (kRemoteLeft | kRemoteCameraFailed));
    flags_ |= local ? kLocalJoined : kRemoteJoined;
    // A remote join that arrives after the watchdog has decided restarts the grace time and arms
    // the watchdog again.
    if (!local && watchdog_done_) {
      start_tick_ = GetTickCount();
      ArmWatchdog();
    }
  }
  UpdateStatusPictures();
  // For a local join, the clock is reset after the pictures are chosen, so the grace time counts
  // from the own join.
  if (local) {
    std::lock_guard<std::mutex> lock(state_lock_);
    start_tick_ = GetTickCount();
  }
}

void CVideoView::OnUserLeft(const std::string& user_id) {
  bool local = IsLocalUser(user_id);
  {
    std::lock_guard<std::mutex> lock(state_lock_);
    flags_ &= ~(local ? kLocalJoined : kRemoteJoined);
    flags_ |= local ? kLocalLeft : kRemoteLeft;
  }
  UpdateStatusPictures();
}

void CVideoView::OnCameraFailed(const std::string& user_id) {
  bool local = IsLocalUser(user_id);
  {
    std::lock_guard<std::mutex> lock(state_lock_);
    flags_ |= local ? kLocalCameraFailed : kRemoteCameraFailed;
  }
  UpdateStatusPictures();
}

bool CVideoView::OnVideoFrame(VideoFrame* frame, const std::string& user_id) {
  if (!frame) return false;
  // A picture its buffer does not hold would be read past the buffer's end.
  uint32_t stride = DibStride(frame->width, frame->bitsPerPixel);
  bool fits = frame->data && frame->width > 0 && frame->height > 0 &&
              (frame->bitsPerPixel == 24 || frame->bitsPerPixel == 32) &&
              static_cast<uint64_t>(stride) * static_cast<uint64_t>(frame->height) <= frame->size;
  if (!fits) {
    uint64_t n = dropped_.fetch_add(1) + 1;
    // Logs the first dropped frame, then every 300th, to keep the log short.
    if (n == 1 || n % 300 == 0)
      ZARN_LOG(LogLevel::Warn) << "video frame dropped: " << frame->width << "x" << frame->height << "x"
                               << frame->bitsPerPixel << " in " << frame->size << " bytes, user " << user_id << " ("
                               << n << " so far)";
    return false;
  }
  bool local = IsLocalUser(user_id);
  {
    std::lock_guard<std::mutex> lock(state_lock_);
    if (flags_ == 0) return false;  // frames before any join are dropped
    // A frame proves its side has joined and its camera works, so those flags are set and the
    // failure flag is cleared.
    if (local)
      flags_ = (flags_ | kLocalVideo | kLocalJoined) & ~kLocalCameraFailed;
    else
      flags_ = (flags_ | kRemoteVideo | kRemoteJoined) & ~kRemoteCameraFailed;
  }
  HandOn(*frame, user_id, local);
  StoreFrame(*frame, local);
  return true;
}

// The frame goes to face analysis only when face analysis is set, its role is nonzero, the own
// user type is 1 and the frame is remote. It goes to SplendidMgr only when the own type is 1 and
// the sender's type is 1 or 2. It always goes to the picture record.
void CVideoView::HandOn(const VideoFrame& frame, const std::string& user_id, bool local) {
  CRoomContext& room = CRoomContext::GetInstance();
  const int own_type = room.GetUserType("");
  const FaceAiArgs& face = FaceAiArgs::Get();
  if (face.face && face.role != 0 && own_type == 1 && !local) {
    AiFrame ai = {};
    ai.pixels = frame.data.get();
    ai.length = static_cast<int32_t>(DibStride(frame.width, frame.bitsPerPixel) * static_cast<uint32_t>(frame.height));
    ai.width = frame.width;
    ai.height = frame.height;
    ai.bitsPerPixel = frame.bitsPerPixel;
    ai.timeMs = static_cast<int64_t>(NowUnixMs());
    FaceAi::PushFrame(ai);
  }
  if (own_type == 1) {
    int user_type = room.GetUserType(user_id);
    if (user_type == 1 || user_type == 2)
      SplendidMgr::GetInstance().PushVideoFrame(frame.data.get(), frame.width, frame.height, user_type,
                                                frame.bitsPerPixel);
  }
  CPictureRecord::GetInstance().PushFrame(frame.width, frame.height, frame.bitsPerPixel, frame.data.get(), user_id);
}

// Unswapped, local video goes to the small pane and remote video to the large one; swapping
// reverses this. An id of 0 marks the pane as showing live video.
void CVideoView::StoreFrame(const VideoFrame& frame, bool local) { StoreIntoPane(frame, local == swapped(), 0); }

// Records which status picture a pane holds, with 0 meaning live video. The pane buffer only
// grows. If it cannot be allocated, the picture is skipped and the paint thread is not woken.
void CVideoView::StoreIntoPane(const VideoFrame& frame, bool large, int picture_id) {
  uint32_t length = DibStride(frame.width, frame.bitsPerPixel) * static_cast<uint32_t>(frame.height);
  {
    std::lock_guard<std::mutex> lock(paint_lock_);
    VideoFrame& slot = large ? large_ : small_;
    // A large picture stays due until a paint has drawn it, even when small
    // ones follow before the paint thread runs.
    if (large) small_only_ = false;
    (large ? shown_.large : shown_.small) = picture_id;
    if (!slot.data || slot.size < length) {
      slot.data.reset(new (std::nothrow) uint8_t[length]);
      slot.size = slot.data ? length : 0;
    }
    if (!slot.data) return;
    slot.bitsPerPixel = frame.bitsPerPixel;
    slot.width = frame.width;
    slot.height = frame.height;
    std::memcpy(slot.data.get(), frame.data.get(), length);
  }
  if (paint_thread_) paint_thread_->Wake();
}

// The choice is made under state_lock_, and the pictures are stored only after that lock is
// released. StoreIntoPane then takes paint_lock_, so the two locks are never held together here.
void CVideoView::UpdateStatusPictures() {
  int own_type = CRoomContext::GetInstance().GetUserType("");
  PanePictures choice;
  {
    std::lock_guard<std::mutex> lock(state_lock_);
    choice = ChooseStatusPictures(flags_, swap_, own_type, GetTickCount() - start_tick_, grace_ms_);
  }
  SetPanePicture(choice.small, true);
  SetPanePicture(choice.large, false);
}

// Does nothing for id 0, or for an id whose picture is unknown or failed to load.
void CVideoView::SetPanePicture(int id, bool small) {
  if (id == 0) return;
  for (const StatusPicture& p : pictures_) {
    if (p.id() != id || p.empty()) continue;
    VideoFrame frame;
    frame.bitsPerPixel = 24;
    frame.width = p.width();
    frame.height = p.height();
    frame.size = DibStride(p.width(), 24) * static_cast<uint32_t>(p.height());
    // The picture's rows are only read: the pane copies them.
    frame.data = std::shared_ptr<uint8_t[]>(const_cast<uint8_t*>(p.pixels()), [](uint8_t*) {});
    StoreIntoPane(frame, !small, id);
    return;
  }
}

// The old timer is disarmed before state_lock_ is taken. The flags, the report latch and the clock
// are then reset and a new timer armed under that lock.
void CVideoView::Start() {
  DisarmWatchdog();
  {
    std::lock_guard<std::mutex> lock(state_lock_);
    start_tick_ = GetTickCount();
    flags_ = 0;
    reported_ = false;
    ArmWatchdog();
  }
  UpdateStatusPictures();
}

// Disarms the watchdog and clears the flags, so ChooseStatusPictures returns the waiting and
// connecting pictures.
void CVideoView::Stop() {
  DisarmWatchdog();
  {
    std::lock_guard<std::mutex> lock(state_lock_);
    flags_ = 0;
  }
  UpdateStatusPictures();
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

CVideoView::PanePictures CVideoView::shownPictures() const {
  std::lock_guard<std::mutex> lock(paint_lock_);
  return shown_;
}

void CVideoView::SetReportSink(std::function<void(VideoAckMessage&)> sink) {
  std::lock_guard<std::mutex> lock(state_lock_);
  report_ = std::move(sink);
}

// In every call shown, state_lock_ is already held here. So the old timer is deleted without
// waiting: a running check may itself be blocked on that lock. The new timer first fires after
// period_ms_ and then every period_ms_. If creation fails, the watchdog is marked done, so no
// check ever runs.
void CVideoView::ArmWatchdog() {
  if (watchdog_) {
    // A decided timer still exists; it does nothing more, and a new one replaces it below.
    DeleteTimerQueueTimer(nullptr, watchdog_, nullptr);
    watchdog_ = nullptr;
  }
  watchdog_done_ = false;
  if (!CreateTimerQueueTimer(&watchdog_, nullptr, &CVideoView::EnterRoomTimerProc, this, period_ms_, period_ms_,
                             WT_EXECUTEDEFAULT)) {
    watchdog_ = nullptr;
    watchdog_done_ = true;
  }
}

// The handle is taken under the lock, but the delete happens after the lock is released. That
// delete waits for a running callback, which needs state_lock_ to finish.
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

// The elapsed time comes from unsigned DWORD subtraction, which stays right across the wrap of
// GetTickCount.
void CALLBACK CVideoView::EnterRoomTimerProc(void* self, BOOLEAN) {
  auto* view = static_cast<CVideoView*>(self);
  DWORD start;
  {
    std::lock_guard<std::mutex> lock(view->state_lock_);
    if (view->watchdog_done_) return;
    start = view->start_tick_;
  }
  view->CheckEnterRoom(GetTickCount() - start);
}

// Each timer tick within the grace time returns early. For example, with grace 3000 and period
// 500, the ticks up to 3000 return, and the tick at 3500 decides. Only the first tick to reach the
// decision acts, because watchdog_done_ is set under the lock.
void CVideoView::CheckEnterRoom(DWORD elapsed_ms) {
  if (elapsed_ms <= grace_ms_) return;
  bool report;
  std::function<void(VideoAckMessage&)> sink;
  {
    std::lock_guard<std::mutex> lock(state_lock_);
    if (watchdog_done_) return;
    watchdog_done_ = true;
    bool in_room = (flags_ & kLocalJoined) != 0;
    if (in_room) {
      // In the room but no video within the grace time: that side's camera failed.
      if (!(flags_ & kLocalVideo)) flags_ |= kLocalCameraFailed;
      if (!(flags_ & kRemoteVideo)) flags_ |= kRemoteCameraFailed;
    }
    // One report per run, even when a remote join arms the watchdog again.
    report = !in_room && !reported_;
    if (report) reported_ = true;
    // The sink is copied so it can be called after the lock is released, even if SetReportSink
    // replaces it meanwhile.
    sink = report_;
  }
  UpdateStatusPictures();
  if (report) {
    ZARN_LOG(LogLevel::Warn) << "enter room timeout!";
    VideoAckMessage ack("");
    ack.status = kEnterRoomTimeoutStatus;
    ack.decription = "enter room timeout!";
    ack.userId = CRoomContext::GetInstance().GetUserId(false);
    if (sink) sink(ack);
  }
}

void CALLBACK CVideoView::PaintThread(UINT_PTR self) { reinterpret_cast<CVideoView*>(self)->Paint(); }

// Draws the large pane unless only small pictures arrived since the last paint, then draws the
// small pane and presents. Setting small_only_ afterwards skips the large pane until a large store
// or new pane rectangles clear it again. paints_ counts finished paints.
void CVideoView::Paint() {
  std::lock_guard<std::mutex> lock(paint_lock_);
  if (!renderer_) return;
  auto draw = [&](const VideoFrame& slot, const RECT& to) {
    if (!slot.data) return;
    RECT from = {0, 0, slot.width, slot.height};
    renderer_->Draw(&slot, &from, &to);
  };
  if (!small_only_) draw(large_, large_rect_);
  draw(small_, small_rect_);
  renderer_->Present();
  small_only_ = true;
  paints_.fetch_add(1);
}

}  // namespace zarn
