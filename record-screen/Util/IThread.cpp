#include "record-screen/Util/IThread.h"

#include <chrono>

namespace zarn::recscreen {

IThread::~IThread() {
  stop_ = 1;
  Notify();
  thread_.Join();
}

void IThread::Release() { delete this; }

void IThread::Notify() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++wake_count_;
  }
  cv_.notify_all();
}

void IThread::WaitFor(int64_t ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto deadline = std::chrono::system_clock::now() + std::chrono::milliseconds(ms > 0 ? ms : 0);
  cv_.wait_until(lock, deadline, [this] { return wake_count_ != 0; });
  if (wake_count_ != 0) --wake_count_;
}

void IThread::Start(Callback callback, void* context) {
  if (thread_.Started()) return;
  callback_ = callback;
  thread_.Start([this, context] { Run(context); }, L"recscreen-worker");
}

void IThread::Run(void* context) {
  while (!stop_) {
    WaitFor(period_ms_);
    if (stop_) break;
    if (callback_) callback_(context);
  }
}

}  // namespace zarn::recscreen
