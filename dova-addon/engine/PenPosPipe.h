#pragma once
// A named-pipe server that hands text lines to one local reader at a time.
// Texts posted while no reader is connected are dropped. The pipe admits only
// the current user, is this process's own first instance of the name, and a
// reader running as another user is disconnected at once.
//
// A reader that stops reading costs a bounded amount of memory: the queue
// keeps the newest kMaxQueued texts and drops the oldest (the count goes to
// the log). Texts queued for a reader never go to the next one: the queue is
// emptied when a reader leaves.
//
// Threads: Start and Stop on the owner's thread. A connect thread (notices
// readers come and go) and a writer thread (writes queued texts, each write
// waited for) are owned and joined by Stop. Post and the state queries from
// any thread.
#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "Util/OwnedThread.h"
#include "Util/WinHandle.h"

namespace zarn::dova {

class PenPosPipe {
 public:
  // Decides whether a connected reader's process may read (by its id).
  using ClientCheck = std::function<bool(DWORD pid)>;

  // Texts held for a slow reader: a few seconds of pen positions.
  static constexpr size_t kMaxQueued = 2048;
  // A write the reader has not taken for this long means it stopped reading.
  static constexpr DWORD kStallMs = 1000;

  PenPosPipe();
  ~PenPosPipe();
  PenPosPipe(const PenPosPipe&) = delete;
  PenPosPipe& operator=(const PenPosPipe&) = delete;

  void Init(const std::string& name, DWORD out_size, DWORD in_size);
  // Replaces the same-user check (tests).
  void SetClientCheck(ClientCheck check) { client_check_ = std::move(check); }
  void Start();
  void Stop();
  // Queues the text when a reader is connected (dropping the oldest when the
  // queue is full); drops it otherwise.
  void Post(const std::string& text);

  bool connected() const { return connected_.load(); }
  // Connected, and the reader keeps taking what is written.
  bool taking() const;
  // True once the pipe exists (false when the name was taken).
  bool created() const { return pipe_.valid(); }
  const std::string& name() const { return name_; }
  size_t queued();

 private:
  bool Create();
  void ConnectLoop();
  void WriteLoop();
  // Waits for an overlapped operation; false on failure or stop. A write that
  // outlasts kStallMs marks the reader as stalled until it completes.
  bool WaitIo(OVERLAPPED& io, DWORD* transferred, bool is_write);
  void OnClientConnected();
  // The reader went: what was queued for it goes too.
  void OnClientGone(const char* how);
  void ClearQueue();
  // Logs the texts dropped since the last report, if any.
  void ReportDrops(const char* why);

  std::string name_;
  DWORD out_size_ = 1024;
  DWORD in_size_ = 1024;
  ClientCheck client_check_;
  std::atomic<bool> running_{false};
  std::atomic<bool> connected_{false};
  std::atomic<bool> stalled_{false};  // a write has waited longer than kStallMs
  UniqueHandle pipe_;
  UniqueHandle send_event_;  // auto-reset: texts queued or state changed
  UniqueHandle stop_event_;  // manual-reset: Stop began
  // Overlapped records of the two threads, alive until the pipe is closed.
  UniqueHandle connect_event_;
  UniqueHandle write_event_;
  OVERLAPPED connect_io_{};
  OVERLAPPED write_io_{};
  std::mutex lock_;  // guards queue_, dropped_ and the connected_ changes that empty the queue
  std::deque<std::string> queue_;
  uint64_t dropped_ = 0;  // since the last report
  OwnedThread connect_thread_;
  OwnedThread writer_thread_;
};

}  // namespace zarn::dova
