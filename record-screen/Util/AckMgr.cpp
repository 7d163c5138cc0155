#include "record-screen/Util/AckMgr.h"

#include <chrono>

#include "Util/LogLine.h"
#include "record-screen/NewClient/ParseMessage.h"

namespace zarn::recscreen {

AckMgr& AckMgr::Instance() {
  static AckMgr instance([](const std::string& text) { ParseMessage::Instance().SendNotify(text); });
  return instance;
}

AckMgr::AckMgr(SendFn send) : send_(std::move(send)), thread_(new IThread()) {
  thread_->Start(&AckMgr::DrainQueue, this);
}

AckMgr::~AckMgr() { thread_.reset(); }

void AckMgr::Push(const std::string& text) {
  if (!thread_) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(text);
  }
  ZARN_LOG(LogLevel::Info) << text;
  thread_->Notify();
}

bool AckMgr::Flush(int64_t timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  return drained_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return queue_.empty() && !sending_; });
}

void AckMgr::DrainQueue(void* context) {
  auto* self = static_cast<AckMgr*>(context);
  for (;;) {
    std::string text;
    {
      std::lock_guard<std::mutex> lock(self->mutex_);
      self->sending_ = false;
      if (self->queue_.empty()) break;
      text = std::move(self->queue_.front());
      self->queue_.pop_front();
      self->sending_ = true;
    }
    self->send_(text);
  }
  self->drained_.notify_all();
}

}  // namespace zarn::recscreen
