#pragma once
// The video of a one-to-one call in the follow window: one user in the large
// pane (the whole client area), the other in the small pane in its
// bottom-right corner. Keeps the call state of both sides, watches the first
// 15 seconds after an engine starts, and paints the latest frame of each pane.
//
// Threads: frames and events come from engine threads, Start/Stop from the
// host link's worker, pane rectangles and the swap from the GUI thread; the
// enter-room watchdog runs on a timer-queue thread and painting on the view's
// paint thread. The state lock guards the flags and the watchdog, the paint
// lock the frame slots and every draw. Shutdown (or the destructor) ends the
// watchdog and the paint thread before the view goes away.
#include <windows.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Util/IThread.h"
#include "VideoEngine/VideoFrame.h"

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
  // Takes one frame of a user for painting; false when it was dropped (no
  // frame, or before any join).
  bool OnVideoFrame(VideoFrame* frame, const std::string& user_id);
  // An engine starts: clears the state, notes the time and arms the watchdog.
  void Start();
  // The engine stopped: the watchdog ends, the state is cleared.
  void Stop();

  uint32_t state() const;
  bool swapped() const;
  bool watchdogArmed() const;
  // The watchdog's decision, run by its timer every second; exposed for tests
  // with the elapsed time since the start tick.
  void CheckEnterRoom(DWORD elapsed_ms);

 private:
  struct Slot {
    int bitsPerPixel = 0;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
  };

  bool IsLocalUser(const std::string& user_id);
  void StoreFrame(const VideoFrame& frame, bool local);
  void Refresh();
  void ArmWatchdog();     // state lock held
  void DisarmWatchdog();  // state lock not held; waits for a running check
  static void CALLBACK WatchdogProc(void* self, BOOLEAN fired);
  static void CALLBACK PaintThreadProc(UINT_PTR self);
  void Paint();

  HWND window_;
  mutable std::mutex state_lock_;
  uint32_t flags_ = 0;
  bool swap_ = false;
  DWORD start_tick_ = 0;
  HANDLE watchdog_ = nullptr;   // timer-queue timer
  bool watchdog_done_ = true;   // decided (or never armed)

  std::mutex paint_lock_;
  Slot small_;
  Slot large_;
  bool small_only_ = true;  // the last frame stored went to the small pane
  RECT small_rect_ = {};
  RECT large_rect_ = {};
  std::unique_ptr<IThread> paint_thread_;
};

}  // namespace zarn
