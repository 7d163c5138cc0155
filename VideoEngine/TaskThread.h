#pragma once
// zarn::TaskThread, two lists; the utility library has a one-list zarn::utils::TaskThread
// (zarn-utils-tool-win-c/TaskThread.h).
//
// The worker thread on which an engine does all its SDK work, one task at a time.
// Two lists: host commands go to the normal list, SDK callbacks to the priority
// list; at every turn the first priority task runs before the first normal one.
//
// Threads: any thread posts; the worker (started by Start, joined by Stop, both
// called by the owner) takes tasks out and runs them without holding the lock,
// so a task may post to its own thread. A task must not call Stop of its own
// thread. The owner stops the thread before destroying it (the destructor only
// stops a thread that was left running).
#include <windows.h>

#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>

#include "Util/OwnedThread.h"

namespace zarn {

class TaskThread {
 public:
  using Task = std::function<void()>;
  enum TaskList { kNormalList = 0, kPriorityList = 1 };
  enum StopMode {
    kDrain = 0,   // Stop runs every task queued before it, then ends the thread
    kAtOnce = 1,  // Stop ends the thread after the task in progress; the rest are dropped
  };
  static constexpr size_t kMaxTasks = 0x7fffffff;

  explicit TaskThread(StopMode mode = kDrain);
  ~TaskThread();
  TaskThread(const TaskThread&) = delete;
  TaskThread& operator=(const TaskThread&) = delete;

  // True when the thread runs. A stopped thread is not started again.
  bool Start();
  // Queues the task at the back (append) or the front of the list. False, the
  // task dropped, once Stop has begun or when both lists hold kMaxTasks.
  bool Post(Task task, TaskList list = kNormalList, bool append = true);
  // Drops every task of the normal list; priority tasks stay. The thread keeps
  // running: a task posted afterwards (an engine's release work) still runs.
  void ClearTasks();
  // Refuses later posts, lets the thread finish by its mode, joins it and drops
  // whatever is left. Further calls do nothing.
  void Stop();

 private:
  void Run();
  bool TakeNext(Task& task);

  const StopMode mode_;
  std::mutex lock_;  // guards the lists and stopping_
  std::condition_variable wake_;
  std::list<Task> normal_;
  std::list<Task> priority_;
  bool stopping_ = false;

  std::mutex control_lock_;  // Start and Stop
  OwnedThread thread_;
};

}  // namespace zarn
