#include "VideoEngine/TaskThread.h"

#include <exception>

#include "Util/LogLine.h"

namespace zarn {

TaskThread::TaskThread(StopMode mode) : mode_(mode) {}

TaskThread::~TaskThread() {
  if (thread_.Started()) Stop();
}

bool TaskThread::Start() {
  std::lock_guard<std::mutex> control(control_lock_);
  if (thread_.Started()) return true;
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (stopping_) return false;
  }
  return thread_.Start([this] { Run(); }, L"zarn engine tasks");
}

bool TaskThread::Post(Task task, TaskList list, bool append) {
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (stopping_) return false;
    if (normal_.size() + priority_.size() >= kMaxTasks) return false;
    std::list<Task>& target = list == kPriorityList ? priority_ : normal_;
    if (append)
      target.push_back(std::move(task));
    else
      target.push_front(std::move(task));
  }
  wake_.notify_one();
  return true;
}

void TaskThread::ClearTasks() {
  std::list<Task> dropped;  // destroyed outside the lock: a task's captures may post
  std::lock_guard<std::mutex> lock(lock_);
  dropped.swap(normal_);
}

void TaskThread::Stop() {
  std::lock_guard<std::mutex> control(control_lock_);
  {
    std::lock_guard<std::mutex> lock(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (!thread_.Join()) {
    // Only on itself: waiting here would wait for ourselves; the thread ends on its own.
    ZARN_LOG(LogLevel::Error) << "rtcinfo    task thread stopped from its own task";
    return;
  }
  std::list<Task> normal;
  std::list<Task> priority;
  {
    std::lock_guard<std::mutex> lock(lock_);
    normal.swap(normal_);
    priority.swap(priority_);
  }
}

bool TaskThread::TakeNext(Task& task) {
  std::unique_lock<std::mutex> lock(lock_);
  // The thread ends only once Stop has begun, never on an empty list alone: a
  // cleared list must not end it before the work posted after the clear.
  wake_.wait(lock, [this] { return stopping_ || !priority_.empty() || !normal_.empty(); });
  if (stopping_ && mode_ == kAtOnce) return false;
  std::list<Task>& source = !priority_.empty() ? priority_ : normal_;
  if (source.empty()) return false;  // stopping and drained
  task = std::move(source.front());
  source.pop_front();
  return true;
}

void TaskThread::Run() {
  for (;;) {
    Task task;
    if (!TakeNext(task)) return;
    // A throwing task must not end the engine's thread or the process.
    try {
      if (task) task();
    } catch (const std::exception& e) {
      ZARN_LOG(LogLevel::Error) << "rtcinfo    task failed: " << e.what();
    } catch (...) {
      ZARN_LOG(LogLevel::Error) << "rtcinfo    task failed with an unknown exception";
    }
  }
}

}  // namespace zarn
