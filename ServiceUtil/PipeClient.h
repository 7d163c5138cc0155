#pragma once
// Client end of the host's named pipe, carrying "PF" frames both ways.
//
// Threads: the owner (Open, Start, Flush, Stop, destruction), the reader (polls the
// pipe every 20 ms, parses frames, answers the server's hello, calls the frame
// and error callbacks), the sender (writes queued frames in order once the hello
// is answered), and any thread that posts frames. The client owns and joins
// both of its threads. Once stopped (pipe lost, a write failed, or Stop) it
// stays down: there is no reconnection.
#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "ServiceUtil/PipeFrames.h"
#include "ServiceUtil/PipeIo.h"
#include "Util/OwnedThread.h"
#include "Util/WinHandle.h"

namespace zarn {

class CPipeClient {
 public:
  using ProtoFrame = zarn::ProtoFrame;
  // closed is true once, when the link went down by itself (the frame means nothing then).
  using FrameCallback = std::function<void(ProtoFrame& frame, bool closed)>;
  using ErrorCallback = std::function<void(int code, const std::string& reason, const std::string& detail)>;

  static constexpr DWORD kPollMs = 20;
  static constexpr DWORD kReadPiece = 255;
  static constexpr DWORD kWritePiece = 1024;

  CPipeClient();
  ~CPipeClient();
  CPipeClient(const CPipeClient&) = delete;
  CPipeClient& operator=(const CPipeClient&) = delete;

  // Own service name and features ("[]" when empty) for the hello answer.
  void SetHelloInfo(const std::string& name, const std::string& features);
  // Install before Open.
  void SetFrameCallback(FrameCallback callback) { frame_callback_ = std::move(callback); }
  void SetErrorCallback(ErrorCallback callback) { error_callback_ = std::move(callback); }

  // Waits up to timeout_ms for the pipe and opens it in non-blocking byte mode.
  bool Open(const std::wstring& name, DWORD timeout_ms);
  // Uses an already open byte stream as the pipe (tests feed one that fails on cue).
  void Attach(std::unique_ptr<IPipeIo> io);
  // Starts the reader and the sender; only when connected, and only once.
  void Start();
  // Stops both threads and drops the queued frames. Only the owner waits for
  // the threads; on the reader or the sender it only marks the client stopped.
  void Stop();
  // Tests: runs on the thread that has just marked the client stopped, before
  // anything else of the stop (a pause there must not hang the owner).
  void SetStopPauseForTest(std::function<void()> pause) { stop_pause_ = std::move(pause); }

  // Queues a frame; never blocks on the pipe. Frames wait for the server's hello.
  void PostFrame(OutgoingFrame frame);
  // Waits up to timeout_ms until every queued frame is written; true at once
  // when nothing more can be written (stopped, or no hello yet). False on a
  // time-out: a server that stopped reading never holds its caller longer.
  bool Flush(DWORD timeout_ms);
  // Tests: from now on the sender writes nothing until Flush or Stop, as on a
  // loaded machine whose sender gets no turn before the program ends.
  void HoldSenderForTest();
  // Writes one frame now on the calling thread; true when all of it went out.
  // force skips the hello check (the hello answer itself).
  bool SendFrame(const std::string& dst, const OutgoingFrame& frame, bool force);
  // Answers the server's hello with a raw frame: { "Name":"..", "Features":..,"Pid":0}
  bool SendHello();

  bool connected() const { return connected_; }
  bool started() const { return started_; }
  bool ready() const { return ready_; }
  // The server's hello, once it has arrived.
  bool ServerHello(HelloInfo* out) const;

 private:
  enum class SendResult { kSent, kRetry, kDrop, kFailed };

  void ReaderLoop();
  void SenderLoop();
  void OnParsedFrame(ProtoFrame& frame);
  void HandleHello(ProtoFrame& frame);
  SendResult TrySend(const std::string& dst, const OutgoingFrame& frame, bool force);
  bool WriteAll(const void* bytes, size_t count);
  bool WritePiece(const void* bytes, DWORD count, DWORD* written);
  void FailStop();
  void CloseIo();
  void ClearSendList();
  void WakeFlush();
  void Report(int code, const std::string& reason, const std::string& detail) const;

  FrameCallback frame_callback_;
  ErrorCallback error_callback_;
  std::function<void()> stop_pause_;

  std::atomic<bool> connected_{false};
  std::atomic<bool> started_{false};
  std::atomic<bool> ready_{false};
  std::atomic<bool> ever_started_{false};
  std::atomic<bool> down_for_good_{false};  // stopped, or never opened: posts are dropped
  std::atomic<bool> failed_{false};         // stopped by a failed write, not by the owner
  std::atomic<bool> held_{false};           // HoldSenderForTest

  std::mutex io_mutex_;  // guards io_ for each call, so closing never races a read or write
  std::unique_ptr<IPipeIo> io_;
  std::mutex write_mutex_;  // held for one whole frame

  HelloInfo own_hello_;
  mutable std::mutex hello_mutex_;
  std::unique_ptr<HelloInfo> server_hello_;

  std::mutex send_mutex_;
  std::deque<OutgoingFrame> send_list_;
  std::condition_variable drained_;  // the list got shorter, or nothing more will be written
  UniqueHandle send_event_;          // auto-reset; exists from construction so an early hello wakes the sender

  std::mutex join_mutex_;  // the owner's joins only: no thread of the client takes it
  OwnedThread sender_;
  OwnedThread reader_;
};

}  // namespace zarn
