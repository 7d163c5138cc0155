#pragma once
// The video of a one-to-one call in the follow window: one user in the large
// pane (the whole client area), the other in the small pane in its
// bottom-right corner. Keeps the call state of both sides, shows a status
// picture in a pane without video, watches the first seconds after an engine
// starts (enter-room watchdog), hands every frame to the face-AI plug-in, the
// highlight recorder and the picture saver, and paints the latest picture of
// each pane through CDrawDibVideoRender.
//
// Threads: frames and events come from engine threads, Start/Stop from the
// host link's worker, pane rectangles and the swap from the GUI thread; the
// watchdog runs on a timer-queue thread and painting on the view's paint
// thread. The state lock guards the flags, the swap flag and the watchdog;
// the paint lock the pane slots, the rectangles and every draw. The state
// lock is never held while the paint lock is taken. Shutdown (or the
// destructor) ends the watchdog and the paint thread before the view goes.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Records/VideoFrame.h"
#include "Util/IThread.h"
#include "VideoRender/DrawDibVideoRender.h"
#include "VideoRender/StatusPicture.h"

class VideoAckMessage;

namespace zarn {

class CVideoView {
 public:
  // State flag bits.
  enum : uint32_t {
    kLocalJoined = 0x2,
    kRemoteJoined = 0x4,
    kLocalCameraFailed = 0x8,
    kRemoteCameraFailed = 0x10,
    kRemoteLeft = 0x20,
    kLocalLeft = 0x40,
    kLocalVideo = 0x80,
    kRemoteVideo = 0x100,
  };
  static constexpr DWORD kEnterRoomGraceMs = 15000;
  static constexpr DWORD kEnterRoomPeriodMs = 1000;
  static constexpr uint32_t kEnterRoomTimeoutStatus = 201;

  // Status pictures for the two panes; 0 leaves a pane as it is, so that video shows.
  struct PanePictures {
    int small = 0;
    int large = 0;
  };
  // The choice for a call state; own_user_type 1 picks the teacher's
  // camera-failed picture; since_start is the time since the start tick.
  static PanePictures ChooseStatusPictures(uint32_t flags, bool swap, int own_user_type, DWORD since_start,
                                           DWORD grace_ms = kEnterRoomGraceMs);

  // Grace time and check period of the watchdog for views made afterwards
  // (tests shorten them; the program keeps 15000 and 1000 ms).
  static void SetEnterRoomTiming(DWORD grace_ms, DWORD period_ms);

  explicit CVideoView(HWND window);
  ~CVideoView();
  CVideoView(const CVideoView&) = delete;
  CVideoView& operator=(const CVideoView&) = delete;

  // Stops the watchdog and the paint thread; the main window calls it before deleting the view.
  void Shutdown();
  // Both rectangles in client coordinates.
  void SetPaneRects(const RECT& small_pane, const RECT& large_pane);
  // Exchanges which user is shown in the large pane.
  void ToggleSwap();
  void OnUserJoined(const std::string& user_id);
  void OnUserLeft(const std::string& user_id);
  void OnCameraFailed(const std::string& user_id);
  // Takes one frame of a user: hands it on and stores it for painting. False
  // when it was dropped: no frame, before any join, or a picture its buffer
  // does not hold (size below DibStride x height, depth other than 24 or 32).
  bool OnVideoFrame(VideoFrame* frame, const std::string& user_id);
  // An engine starts: clears the state, notes the time and arms the watchdog.
  void Start();
  // The engine stopped: the watchdog ends, the state is cleared.
  void Stop();

  uint32_t state() const;
  bool swapped() const;
  bool watchdogArmed() const;
  // The watchdog's decision with the elapsed time since the start tick; its
  // timer runs it every period.
  void CheckEnterRoom(DWORD elapsed_ms);
  // Where the watchdog's report goes (tests); by default to the host.
  void SetReportSink(std::function<void(VideoAckMessage&)> sink);
  // Ids of the status pictures last stored into each pane (0: video).
  PanePictures shownPictures() const;
  // Frames dropped because their buffer did not match their picture.
  uint64_t droppedFrames() const { return dropped_.load(); }
  // Paints presented so far.
  uint64_t paints() const { return paints_.load(); }

 private:
  bool IsLocalUser(const std::string& user_id);
  // Stores into the pane of that side: the large pane when local == swap.
  void StoreFrame(const VideoFrame& frame, bool local);
  void StoreIntoPane(const VideoFrame& frame, bool large, int picture_id);
  void UpdateStatusPictures();
  void SetPanePicture(int id, bool small);
  void ArmWatchdog();     // state lock held
  void DisarmWatchdog();  // state lock not held; waits for a running check
  static void CALLBACK EnterRoomTimerProc(void* self, BOOLEAN fired);
  static void CALLBACK PaintThread(UINT_PTR self);
  void Paint();
  void HandOn(const VideoFrame& frame, const std::string& user_id, bool local);

  HWND window_;
  const DWORD grace_ms_;
  const DWORD period_ms_;
  std::vector<StatusPicture> pictures_;

  mutable std::mutex state_lock_;
  uint32_t flags_ = 0;
  bool swap_ = false;
  DWORD start_tick_ = 0;
  HANDLE watchdog_ = nullptr;  // timer-queue timer
  bool watchdog_done_ = true;  // decided (or never armed)
  bool reported_ = false;      // the timeout went out in this run
  std::function<void(VideoAckMessage&)> report_;

  mutable std::mutex paint_lock_;
  VideoFrame small_;  // size: the capacity of the slot's buffer
  VideoFrame large_;
  PanePictures shown_;
  bool small_only_ = true;  // the large pane has nothing new since the last paint
  RECT small_rect_ = {};
  RECT large_rect_ = {};
  std::unique_ptr<CDrawDibVideoRender> renderer_;
  std::unique_ptr<IThread> paint_thread_;

  std::atomic<uint64_t> dropped_{0};
  std::atomic<uint64_t> paints_{0};
};

}  // namespace zarn
