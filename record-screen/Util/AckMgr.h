#pragma once
// The process-wide queue of acknowledgement texts. Producers push from any
// thread; its own IThread sends them one by one, in push order, as
// notifications to the host through the message client.
//
// Threads: pushers (command worker, recording threads) and the queue's own
// thread, which it owns and joins at destruction (process exit).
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

 private:
  static void DrainQueue(void* context);

  std::deque<std::string> queue_;
  std::mutex mutex_;
  SendFn send_;
  IThreadPtr thread_;
};

}  // namespace zarn::recscreen
