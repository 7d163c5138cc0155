/*
 * Runs posted tasks on one OwnedThread. Post adds a task under lock_ and releases one semaphore
 * count. Run waits for a count, takes the front task and runs it outside the lock. Stop releases
 * one extra count to wake the worker. In kAtOnce mode running_ is cleared first; in kDrain mode
 * the worker ends when a count finds the list empty.
 */
#include "zarn-utils-tool-win-c/TaskThread.h"

#include <exception>

#include "zarn-utils-tool-win-c/FileLogging.h"

namespace zarn::utils {
namespace {
constexpr LONG kMaxCount = 0x7fffffff;
}

TaskThread::TaskThread(int stop_mode)
    : stop_mode_(stop_mode),
      semaphore_(CreateSemaphoreA(nullptr, 0, kMaxCount, nullptr)),
      tasks_(std::make_shared<std::list<Task>>()) {}

TaskThread::~TaskThread() {
  if (thread_.Started()) Stop();
}

bool TaskThread::Start() {
  if (thread_.Started() && running_) return true;
  running_ = true;
  return thread_.Start([this] { Run(); }, L"zarn tasks");
}

bool TaskThread::Post(Task task, bool to_back) {
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (tasks_->size() >= static_cast<size_t>(kMaxCount)) return false;
    if (to_back)
      tasks_->push_back(std::move(task));
    else
      tasks_->push_front(std::move(task));
  }
  ReleaseSemaphore(semaphore_.get(), 1, nullptr);
  return true;
}

void TaskThread::Stop() {
  if (!thread_.Started() && !running_) return;
  if (stop_mode_ == kAtOnce) running_ = false;
  // This extra count wakes a worker blocked in WaitForSingleObject; in kDrain it is the one that
  // finds the list empty once the earlier tasks are done.
  ReleaseSemaphore(semaphore_.get(), 1, nullptr);
  thread_.Join();
  std::list<Task> dropped;  // destroyed outside the lock
  {
    std::lock_guard<std::mutex> lock(lock_);
    dropped.swap(*tasks_);
  }
  // Counts of dropped tasks would wake a restarted worker on an empty list.
  while (WaitForSingleObject(semaphore_.get(), 0) == WAIT_OBJECT_0) {
  }
}

void TaskThread::Run() {
  while (running_) {
    WaitForSingleObject(semaphore_.get(), INFINITE);
    if (!running_) break;
    Task task;
    {
      std::lock_guard<std::mutex> lock(lock_);
      if (tasks_->empty()) {
        // In kDrain, Stop's extra count is the one that finds the list empty, since every posted
        // task adds its own count; the worker then returns.
        if (stop_mode_ == kDrain) return;
        continue;
      }
      task = std::move(tasks_->front());
      tasks_->pop_front();
    }
    // A throwing task must not end the process.
    try {
      if (task) task();
    } catch (const std::exception& e) {
      ZLOG(Error) << "task failed: " << e.what();
    } catch (...) {
      ZLOG(Error) << "task failed with an unknown exception";
    }
  }
}

}  // namespace zarn::utils
