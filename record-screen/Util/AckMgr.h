#pragma once
// The process-wide queue of acknowledgement texts. Producers push from any
// thread; its own IThread sends them one by one, in push order, as
// notifications to the host through the message client.
//
// Threads: pushers (command worker, recording threads) and the queue's own
// thread, which it owns and joins at destruction (process exit).
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "record-screen/Util/IThread.h"

namespace zarn::recscreen {

class AckMgr {
 public:
  using SendFn = std::function<void(const std::string& text)>;

  // Sends through ParseMessage::SendNotify.
  static AckMgr& Instance();

  // A queue that hands its texts to send (tests give their own).
  explicit AckMgr(SendFn send);
  ~AckMgr();
  AckMgr(const AckMgr&) = delete;
  AckMgr& operator=(const AckMgr&) = delete;

  void Push(const std::string& text);
  // Waits up to timeout_ms until every pushed text has been handed on; false on a time-out.
  bool Flush(int64_t timeout_ms);

 private:
  static void DrainQueue(void* context);

  std::deque<std::string> queue_;
  std::mutex mutex_;
  bool sending_ = false;             // the thread holds a text taken off queue_
  std::condition_variable drained_;  // with mutex_: queue_ empty and nothing in hand
  SendFn send_;
  IThreadPtr thread_;
};

}  // namespace zarn::recscreen
