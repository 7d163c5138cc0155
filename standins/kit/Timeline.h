#pragma once
// One thread of a stand-in SDK: runs tasks at their due time, one at a time,
// in due order (tasks due at the same time in the order posted). A stand-in
// fires its callbacks from such threads, never from inside a caller's call.
//
// Threads: any thread posts and cancels; the timeline's own thread (started by
// Start, joined by Stop, both called by the owner) runs the tasks with no lock
// held, so a task may post further tasks. Stop from a task of its own thread
// is refused (it would wait for itself).
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace zarn::standin {

class Timeline {
 public:
  using Task = std::function<void()>;
  using Clock = std::chrono::steady_clock;

  explicit Timeline(std::string name);
  ~Timeline();  // stops and joins
  Timeline(const Timeline&) = delete;
  Timeline& operator=(const Timeline&) = delete;

  void Start();
  // Runs the task delay_ms from now (0: as soon as possible). Tags group tasks
  // for Cancel. False once Stop has begun.
  bool Post(int64_t delay_ms, Task task, int tag = 0);
  // Drops every queued task of the tag (0: all); a task already running finishes.
  void Cancel(int tag);
  // Drops what is queued, waits for a running task and joins the thread.
  void Stop();
  bool OnThread() const { return std::this_thread::get_id() == thread_id_; }
  const std::string& name() const { return name_; }

 private:
  struct Entry {
    int tag;
    Task task;
  };
  void Run();

  const std::string name_;
  std::mutex lock_;
  std::condition_variable wake_;
  // Due time, then posting order.
  std::multimap<std::pair<Clock::time_point, uint64_t>, Entry> queue_;
  uint64_t sequence_ = 0;
  bool stopping_ = false;
  std::thread thread_;
  std::thread::id thread_id_;
};

}  // namespace zarn::standin
