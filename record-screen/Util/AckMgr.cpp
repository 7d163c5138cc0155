#include "record-screen/Util/AckMgr.h"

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

void AckMgr::DrainQueue(void* context) {
  auto* self = static_cast<AckMgr*>(context);
  for (;;) {
    std::string text;
    {
      std::lock_guard<std::mutex> lock(self->mutex_);
      if (self->queue_.empty()) return;
      text = std::move(self->queue_.front());
      self->queue_.pop_front();
    }
    self->send_(text);
  }
}

}  // namespace zarn::recscreen
