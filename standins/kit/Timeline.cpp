#include "standins/kit/Timeline.h"

namespace zarn::standin {

Timeline::Timeline(std::string name) : name_(std::move(name)) {}

Timeline::~Timeline() {
  Stop();
  if (thread_.joinable()) thread_.detach();  // destroyed by its own task: nothing left to run
}

void Timeline::Start() {
  std::lock_guard<std::mutex> lock(lock_);
  if (thread_.joinable() || stopping_) return;
  thread_ = std::thread([this] { Run(); });
  thread_id_ = thread_.get_id();
}

bool Timeline::Post(int64_t delay_ms, Task task, int tag) {
  if (delay_ms < 0) delay_ms = 0;
  std::lock_guard<std::mutex> lock(lock_);
  if (stopping_) return false;
  auto due = Clock::now() + std::chrono::milliseconds(delay_ms);
  queue_.emplace(std::make_pair(due, sequence_++), Entry{tag, std::move(task)});
  wake_.notify_one();
  return true;
}

void Timeline::Cancel(int tag) {
  std::lock_guard<std::mutex> lock(lock_);
  for (auto it = queue_.begin(); it != queue_.end();) {
    if (tag == 0 || it->second.tag == tag)
      it = queue_.erase(it);
    else
      ++it;
  }
}

void Timeline::Stop() {
  std::thread thread;
  {
    std::lock_guard<std::mutex> lock(lock_);
    stopping_ = true;
    queue_.clear();
    wake_.notify_all();
    if (OnThread()) return;  // the owner joins it later
    thread = std::move(thread_);
  }
  if (thread.joinable()) thread.join();
}

void Timeline::Run() {
  std::unique_lock<std::mutex> lock(lock_);
  while (!stopping_) {
    if (queue_.empty()) {
      wake_.wait(lock);
      continue;
    }
    auto first = queue_.begin();
    if (first->first.first > Clock::now()) {
      wake_.wait_until(lock, first->first.first);
      continue;
    }
    Task task = std::move(first->second.task);
    queue_.erase(first);
    lock.unlock();
    task();
    lock.lock();
  }
}

}  // namespace zarn::standin
