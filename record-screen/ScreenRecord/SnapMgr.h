#pragma once
// Keeps a short queue of time-stamped pictures of the target window while a
// recording task runs. One capture thread takes a picture every frame interval
// on an absolute schedule through the best back-end still working: DXGI
// (deskgrab_dxgi.dll, Windows 8 or later), DirectDraw (deskgrab_ddraw.dll),
// else its own GDI capture. A back-end that fails once is dropped for the rest
// of the process; one that had nothing to capture this time (it answers 0
// and leaves the buffer unwritten, see WindowPicture) is kept and the interval
// gets no frame. Every picture has the capture rectangle's size, the size the
// composer reads, whatever size the window has now: the whole window is scaled
// to it (WindowPicture, GdiCapturer).
//
// Threads: the capture thread (owned, started by the constructor, joined by the
// destructor), the task's command path (Start, Stop) and the composition
// thread (TakeFrame). The back-ends are used only by the capture thread once
// Start has pointed them at the window. Lock order: wake lock, then frame lock.
#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "Util/OwnedThread.h"
#include "Util/WinHandle.h"
#include "deskgrab/IDeskgrab.h"
#include "record-screen/ScreenRecord/CapturedFrame.h"
#include "record-screen/ScreenRecord/GdiCapturer.h"
#include "record-screen/ScreenRecord/WindowPicture.h"

namespace zarn::recscreen {

class SnapMgr {
 public:
  static constexpr size_t kQueueThreshold = 5;  // a sixth waiting picture recycles the oldest

  SnapMgr();
  ~SnapMgr();
  SnapMgr(const SnapMgr&) = delete;
  SnapMgr& operator=(const SnapMgr&) = delete;

  void Start(const std::string& title, const RECT& rect, int64_t interval_us);
  // Stops after the current picture and empties the queue.
  void Stop();
  // The queued picture nearest to t_us; older ones are dropped. False when empty.
  bool TakeFrame(int64_t t_us, CapturedFrame* frame);

  bool has_dxgi() const { return dxgi_ != nullptr; }
  bool has_ddraw() const { return ddraw_ != nullptr; }

 private:
  void CaptureLoop();
  void CaptureOne();
  void DropDxgi();
  void DropDDraw();

  std::atomic<int64_t> interval_us_{66666};
  std::atomic<bool> exit_{false};
  std::atomic<bool> stop_{true};

  std::mutex wake_mutex_;
  std::condition_variable wake_cv_;
  int64_t wake_count_ = 0;  // under wake_mutex_

  std::mutex capture_mutex_;  // one picture, or pointing the back-ends at a window
  GdiCapturer gdi_;
  WindowPicture picture_;  // the back-ends' pictures at the rectangle's size
  std::mutex frame_mutex_;
  std::list<CapturedFrame> frames_;

  // Each object goes (through its slot 0, freed by its library) before its library.
  UniqueModule dxgi_module_;
  std::unique_ptr<IDeskgrab_DXGI, DeskgrabDelete> dxgi_;
  UniqueModule ddraw_module_;
  std::unique_ptr<IDeskgrab_DDraw, DeskgrabDelete> ddraw_;

  RECT rect_{};
  OwnedThread thread_;
};

}  // namespace zarn::recscreen
