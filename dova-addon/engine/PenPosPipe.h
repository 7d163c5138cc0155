#pragma once
// A named-pipe server that hands text lines to one local reader at a time.
// Texts posted while no reader is connected are dropped. The pipe admits only
// the current user, is this process's own first instance of the name, and a
// reader running as another user is disconnected at once.
//
// Threads: Start and Stop on the owner's thread. A connect thread (notices
// readers come and go) and a writer thread (writes queued texts, each write
// waited for) are owned and joined by Stop. Post from any thread.
#include <windows.h>

#include <atomic>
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

  PenPosPipe();
  ~PenPosPipe();
  PenPosPipe(const PenPosPipe&) = delete;
  PenPosPipe& operator=(const PenPosPipe&) = delete;

  void Init(const std::string& name, DWORD out_size, DWORD in_size);
  // Replaces the same-user check (tests).
  void SetClientCheck(ClientCheck check) { client_check_ = std::move(check); }
  void Start();
  void Stop();
  // Queues the text when a reader is connected; drops it otherwise.
  void Post(const std::string& text);

  bool connected() const { return connected_.load(); }
  // True once the pipe exists (false when the name was taken).
  bool created() const { return pipe_.valid(); }
  const std::string& name() const { return name_; }

 private:
  bool Create();
  void ConnectLoop();
  void WriteLoop();
  // Waits for an overlapped operation; false on failure or stop.
  bool WaitIo(OVERLAPPED& io, DWORD* transferred);
  void OnClientConnected();
  void ClearQueue();

  std::string name_;
  DWORD out_size_ = 1024;
  DWORD in_size_ = 1024;
  ClientCheck client_check_;
  std::atomic<bool> running_{false};
  std::atomic<bool> connected_{false};
  UniqueHandle pipe_;
  UniqueHandle send_event_;  // auto-reset: texts queued or state changed
  UniqueHandle stop_event_;  // manual-reset: Stop began
  // Overlapped records of the two threads, alive until the pipe is closed.
  UniqueHandle connect_event_;
  UniqueHandle write_event_;
  OVERLAPPED connect_io_{};
  OVERLAPPED write_io_{};
  std::mutex lock_;  // guards queue_
  std::deque<std::string> queue_;
  OwnedThread connect_thread_;
  OwnedThread writer_thread_;
};

}  // namespace zarn::dova
