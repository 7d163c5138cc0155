#pragma once
// The screen recorder's worker-thread object (four operations; the video call
// program's seven-operation IThread lives in Util/IThread.h). It sleeps until
// notified, or until its period runs out, then runs its callback once, until it
// is released. Wake-ups are counted, not merged.
//
// Threads: the owner (Start, Release/destruction, which joins) and the thread
// itself, which alone runs the callback. Notify may come from any thread.
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "Util/OwnedThread.h"

namespace zarn::recscreen {

class IThread {
 public:
  using Callback = void (*)(void* context);

  IThread() = default;
  virtual ~IThread();
  IThread(const IThread&) = delete;
  IThread& operator=(const IThread&) = delete;

  // Stops the thread, waits for it and deletes the object.
  virtual void Release();
  virtual void Notify();
  // Waits until a wake-up is pending or ms have passed; consumes one wake-up.
  virtual void WaitFor(int64_t ms);
  // Once per object.
  virtual void Start(Callback callback, void* context);

 private:
  void Run(void* context);

  std::atomic<int32_t> stop_{0};
  int32_t period_ms_ = INT_MAX;
  std::atomic<int64_t> wake_count_{0};
  std::mutex mutex_;
  std::condition_variable cv_;
  OwnedThread thread_;
  Callback callback_ = nullptr;
};

// Owns an IThread and ends it through Release.
struct IThreadRelease {
  void operator()(IThread* thread) const { thread->Release(); }
};
using IThreadPtr = std::unique_ptr<IThread, IThreadRelease>;

}  // namespace zarn::recscreen
