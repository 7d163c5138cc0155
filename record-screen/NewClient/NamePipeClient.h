#pragma once
// The screen recorder's own client of the host's named pipe. It speaks the
// same "PF" frames as the shared host link but behaves differently in these
// points: a bad frame start is skipped byte by byte; a pipe that the server
// closed is reopened (three failed attempts over the client's life, each
// waiting up to the open time-out) and the reopened link answers the server's
// hello again; the hello answer is produced by a callback and goes out ahead of
// everything queued; frames posted while the pipe is not open are dropped; the
// callbacks are plain function pointers with a context word.
//
// Threads: the sender (started by the constructor, the only writer of the
// pipe), the reader (started by Start; runs the hello and frame callbacks and
// the reopening), and any thread that posts frames. Close, called by the owner,
// ends and joins both. The pipe handle is shared by reference: a reopen swaps
// it under a small lock, and the old handle is closed once neither thread
// holds it any more.
#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "ServiceUtil/PipeFrames.h"
#include "Util/OwnedThread.h"
#include "Util/WinHandle.h"
#include "record-screen/NewClient/ReceivedFrame.h"
#include "record-screen/NewClient/ResyncFrameReader.h"

namespace zarn::recscreen {

using PipeFrame = OutgoingFrame;  // destination, kind, payload
using HelloRecord = HelloInfo;    // "Name", "Features", "Pid"

// Codes of the error callback.
enum PipeErrorCode : int {
  kPipeClosedByServer = 0,
  kPipeNoDestination = 3,
  kPipeNoPayload = 4,
  kPipeNameTooLong = 7,
  kPipeGivenUp = 10,
};

class NamePipeClient {
 public:
  using FrameCallback = void (*)(const ReceivedFrame* frame, void* context);
  using ErrorCallback = void (*)(int code, const char* message, const char* data, void* context);
  // Fills *answer from the server's frame; its result is the frame to send.
  using HelloCallback = PipeFrame* (*)(PipeFrame* answer, const ReceivedFrame* frame, const HelloRecord* own,
                                       HelloRecord* peer, void* context);

  static constexpr int kReconnectBudget = 3;
  static constexpr DWORD kDefaultWaitMs = 1000;
  static constexpr DWORD kPollMs = 20;
  static constexpr size_t kReadBuffer = 512;

  NamePipeClient();
  virtual ~NamePipeClient();
  NamePipeClient(const NamePipeClient&) = delete;
  NamePipeClient& operator=(const NamePipeClient&) = delete;

  // Own hello record; empty features become "[]".
  void Init(const std::string& own_name, const std::string& features);
  void SetFrameCallback(FrameCallback fn, void* context);
  void SetErrorCallback(ErrorCallback fn, void* context);
  void SetHelloCallback(HelloCallback fn, void* context);

  // Waits up to timeout_ms for the pipe, opens it in non-blocking byte mode. No retry.
  bool Open(const std::string& name, DWORD timeout_ms);
  // Starts the reader when connected.
  void Start();
  // Queues a frame; dropped while the pipe is not open. Frames wait for the hello answer.
  void PostFrame(const PipeFrame& frame);
  // Waits up to timeout_ms until every queued frame is written; returns at
  // once when nothing can be written (no link, or no hello answer yet).
  // False on a time-out.
  bool Flush(DWORD timeout_ms);
  // Ends both threads and closes the pipe; frames still queued are dropped.
  void Close();

  bool connected() const { return connected_; }
  bool ready() const { return ready_; }
  int reconnect_budget() const { return budget_; }

 private:
  using SharedPipe = std::shared_ptr<UniqueHandle>;

  void ReaderLoop();
  void SenderLoop();
  // Steps 2 to 4 of Open with the kept name; the handle on success.
  SharedPipe OpenOnce();
  bool Reconnect();
  void OnFrameComplete(ReceivedFrame& frame);
  void QueueHelloAnswer(const PipeFrame& frame);
  // 0 sent, 1 dropped, 2 put back (the pipe is down for now), 3 stopped.
  int SendFrame(const PipeFrame& frame);
  bool WriteAll(HANDLE pipe, const void* bytes, size_t count, DWORD* error);
  void Wake();
  void Reset();
  void Report(int code, const char* message, const std::string& data);
  SharedPipe pipe() const;
  void SetPipe(SharedPipe pipe);

  mutable std::mutex pipe_mutex_;  // guards pipe_ (the pointer, not the I/O)
  SharedPipe pipe_;
  std::string name_;

  FrameCallback frame_fn_ = nullptr;
  ErrorCallback error_fn_ = nullptr;
  HelloCallback hello_fn_ = nullptr;
  void* frame_ctx_ = nullptr;
  void* error_ctx_ = nullptr;
  void* hello_ctx_ = nullptr;

  std::atomic<bool> connected_{false};
  std::atomic<bool> stopped_{false};
  std::atomic<bool> ready_{false};
  std::atomic<bool> closing_{false};

  HelloRecord own_;
  std::mutex peer_mutex_;
  HelloRecord peer_;

  std::mutex pending_mutex_;
  std::list<PipeFrame> pending_;
  bool sending_ = false;             // the sender holds a frame taken off pending_
  std::condition_variable drained_;  // with pending_mutex_: pending_ empty and nothing in hand

  std::mutex wake_mutex_;
  std::condition_variable wake_cv_;
  std::atomic<int64_t> wake_count_{0};

  std::atomic<int> budget_{kReconnectBudget};
  DWORD wait_ms_ = kDefaultWaitMs;

  ResyncFrameReader reader_state_;  // reader thread only
  OwnedThread sender_;
  OwnedThread reader_;
};

}  // namespace zarn::recscreen
