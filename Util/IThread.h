#pragma once
// The runtime's seven-operation IThread; the screen recorder has a four-operation one of its own (record-screen).
//
// A worker thread that runs a callback each time it is woken. Its wake event
// doubles as the callback's interruptible sleep: a callback that loops calls
// Wait on its own object, and a Wake from another thread ends that wait early.
// The event is auto-reset: one wake ends one wait, and a wake that arrives
// while the callback runs makes the next wait return at once.
//
// Threads: the owner (Start, destruction) and the worker thread, which the
// destructor joins. Wake and Stop may be called from any thread.
#include <windows.h>

#include <atomic>

#include "Util/OwnedThread.h"
#include "Util/WinHandle.h"

namespace zarn {

class IThread {
 public:
  // The callback gets the user data word given to Start.
  using Callback = void(CALLBACK*)(UINT_PTR user_data);

  // With init_com the worker runs in a COM apartment (the detection program's workers).
  explicit IThread(bool init_com = false) noexcept;
  // Stops the thread and waits for it; a callback that never returns blocks here.
  virtual ~IThread();
  IThread(const IThread&) = delete;
  IThread& operator=(const IThread&) = delete;

  virtual void Wake();
  // Waits on the wake event up to ms milliseconds; returns the wait's result.
  virtual DWORD Wait(DWORD ms);
  // Effective once: later calls keep the first callback and thread.
  virtual void Start(Callback callback, UINT_PTR user_data);
  virtual void OnIdle() {}
  // Asks the thread to end after its current wait or callback; does not wait.
  virtual void Stop();
  // Time-out of each wait between runs of the callback; INFINITE (the default) runs it once per wake.
  virtual void SetInterval(DWORD ms);

  bool started() const { return started_; }
  bool stopping() const { return stop_; }

 private:
  void Run();

  bool init_com_;
  std::atomic<bool> started_{false};
  std::atomic<bool> stop_{false};
  std::atomic<DWORD> interval_{INFINITE};
  UniqueHandle wake_event_;
  Callback callback_ = nullptr;
  UINT_PTR user_data_ = 0;
  OwnedThread thread_;  // declared last: joined before the wake event closes
};

}  // namespace zarn
