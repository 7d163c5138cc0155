#pragma once
// zarn::utils::TaskThread, one list; the engines have a two-list zarn::TaskThread (VideoEngine/TaskThread.h).
//
// A worker thread that runs posted tasks one at a time, in list order.
//
// Threads: any thread posts; only the worker (started by Start, owned by this
// object) removes and runs tasks, without holding the list lock, so a task may
// post further tasks. Stop joins the worker; it must not be called from one of
// its own tasks. The destructor stops a worker that is still running.
#include <windows.h>

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

#include "Util/OwnedThread.h"
#include "Util/WinHandle.h"

namespace zarn::utils {

class TaskThread {
 public:
  using Task = std::function<void()>;
  enum StopMode : int {
    kDrain = 0,   // Stop runs every task queued before it, then ends the worker
    kAtOnce = 1,  // Stop ends the worker after the task in progress; the rest are dropped
  };

  explicit TaskThread(int stop_mode);
  ~TaskThread();
  TaskThread(const TaskThread&) = delete;
  TaskThread& operator=(const TaskThread&) = delete;

  // True when the worker runs (a running worker is not started twice).
  bool Start();
  // Queues the task at the back, or at the front when to_back is false.
  // False (task dropped) when the list is full.
  bool Post(Task task, bool to_back = true);
  void Stop();

 private:
  void Run();

  const int stop_mode_;
  UniqueHandle semaphore_;  // one count per task and per stop request
  std::mutex lock_;         // guards tasks_
  std::shared_ptr<std::list<Task>> tasks_;
  std::atomic<bool> running_{false};
  OwnedThread thread_;  // declared last: joined before the list and semaphore go
};

}  // namespace zarn::utils
