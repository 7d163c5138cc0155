#pragma once
// The host link's worker thread: runs its task each time it is woken. A wake-up
// that comes while the task runs makes it run once more (the event is auto-reset).
//
// Threads: the owner (construction, Stop, destruction) and the worker thread,
// which it joins. Notify may be called from any thread.
#include <windows.h>

#include <functional>

#include "Util/OwnedThread.h"
#include "Util/WinHandle.h"

namespace zarn {

class CThreads {
 public:
  using Task = std::function<void()>;

  // Starts the thread at once; with init_com the thread runs in a COM apartment.
  CThreads(Task task, bool init_com);
  virtual ~CThreads();
  CThreads(const CThreads&) = delete;
  CThreads& operator=(const CThreads&) = delete;

  void Notify();
  // Ends the thread after its current task and waits for it (unless called on it).
  void Stop();

 private:
  void Run();

  Task task_;
  bool init_com_;
  UniqueHandle work_event_;  // auto-reset
  OwnedThread thread_;       // declared last: joined before the event closes
};

}  // namespace zarn
