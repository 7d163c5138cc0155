/*
 * Serves text lines over one overlapped named pipe. Start creates the pipe for the current user
 * only, then creates four events and two threads. The connect thread polls every kConnectPassMs
 * and accepts a reader whose process passes client_check_. Post queues under lock_ and signals
 * send_event_, and the writer drains the queue one awaited write at a time. Stop sets stop_event_
 * to end any wait, joins both threads, and only then disconnects and closes the pipe.
 */
#include "dova-addon/engine/PenPosPipe.h"

#include "dova-addon/engine/CurrentUserSecurity.h"
#include "zarn-utils-tool-win-c/FileLogging.h"

namespace zarn::dova {

namespace {
// This sets both the pause between connect attempts and how soon the connect thread notices Stop.
constexpr DWORD kConnectPassMs = 100;
// This is the most time spent waiting for a cancelled operation to finish.
constexpr DWORD kCancelWaitMs = 1000;
}  // namespace

PenPosPipe::PenPosPipe() : client_check_(&CurrentUserSecurity::SameUser) {}

PenPosPipe::~PenPosPipe() {
  Stop();
  ClearQueue();
}

// These values are only stored here; Create uses them at Start.
void PenPosPipe::Init(const std::string& name, DWORD out_size, DWORD in_size) {
  name_ = name;
  out_size_ = out_size;
  in_size_ = in_size;
}

bool PenPosPipe::Create() {
  CurrentUserSecurity security;
  if (!security.valid()) {
    ZLOG(Warn) << "pos pipe " << name_ << ": no security for the current user, error " << GetLastError();
    return false;
  }
  // FILE_FLAG_FIRST_PIPE_INSTANCE makes creation fail if the name already exists, and a limit of
  // one instance allows one reader at a time. Overlapped mode lets the stop event cut a wait
  // short.
  pipe_.reset(CreateNamedPipeA(name_.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                               PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, out_size_, in_size_, 0,
                               security.attributes()));
  if (!pipe_) {
    ZLOG(Warn) << "pos pipe " << name_ << " create failed, error " << GetLastError();
    return false;
  }
  return true;
}

void PenPosPipe::Start() {
  // A second Start while the pipe is running does nothing.
  if (connect_thread_.Started() || running_) return;
  running_ = true;
  ClearQueue();
  if (!Create()) return;
  // send_event_ and connect_event_ are auto-reset. stop_event_ is manual-reset, so it stays set
  // for both threads. write_event_ is manual-reset and is reset before each write.
  send_event_.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  stop_event_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  connect_event_.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  write_event_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  connect_thread_.Start([this] { ConnectLoop(); }, L"dova-pos-connect");
  writer_thread_.Start([this] { WriteLoop(); }, L"dova-pos-write");
  // The first signal lets the writer make one pass; with no reader, it only empties the queue.
  SetEvent(send_event_.get());
}

void PenPosPipe::Stop() {
  // The exchange makes Stop act once, so the destructor's call after an explicit Stop does
  // nothing.
  if (!running_.exchange(false)) return;
  if (stop_event_) SetEvent(stop_event_.get());
  // This wakes a writer that is blocked waiting for texts, so it can see running_ is false.
  if (send_event_) SetEvent(send_event_.get());
  writer_thread_.Join();
  ClearQueue();
  ReportDrops("stop");
  connect_thread_.Join();
  // The pipe is closed only after both threads are joined, so neither thread uses the handle once
  // it is gone.
  if (pipe_) {
    if (connected_) DisconnectNamedPipe(pipe_.get());
    connected_ = false;
    pipe_.reset();
  }
}

void PenPosPipe::Post(const std::string& text) {
  // This is an unlocked early exit; the decisive check comes under the lock.
  if (!connected_) return;
  bool first_drop = false;
  {
    // Checked again under the lock: a reader's departure empties the queue
    // under it, and nothing meant for that reader may be queued after.
    std::lock_guard<std::mutex> hold(lock_);
    if (!connected_) return;
    // At kMaxQueued texts the oldest one goes, so the size stays at 2048. Only the first drop
    // since the last report is logged here.
    if (queue_.size() >= kMaxQueued) {
      queue_.pop_front();
      first_drop = dropped_++ == 0;
    }
    queue_.push_back(text);
  }
  if (first_drop) ZLOG(Warn) << "pos pipe " << name_ << " reader is behind: the oldest positions are dropped";
  // Because the event is auto-reset, several Posts before the writer wakes cause one wake-up, and
  // the writer then drains the whole queue.
  SetEvent(send_event_.get());
}

// This turns false while a write has waited longer than kStallMs.
bool PenPosPipe::taking() const { return connected_ && !stalled_; }

size_t PenPosPipe::queued() {
  std::lock_guard<std::mutex> hold(lock_);
  return queue_.size();
}

void PenPosPipe::ClearQueue() {
  std::lock_guard<std::mutex> hold(lock_);
  queue_.clear();
}

void PenPosPipe::ReportDrops(const char* why) {
  uint64_t dropped;
  {
    std::lock_guard<std::mutex> hold(lock_);
    dropped = dropped_;
    dropped_ = 0;
  }
  if (dropped) ZLOG(Warn) << "pos pipe " << name_ << " dropped " << dropped << " positions (" << why << ")";
}

bool PenPosPipe::WaitIo(OVERLAPPED& io, DWORD* transferred, bool is_write) {
  HANDLE waits[2] = {io.hEvent, stop_event_.get()};
  // A write first waits at most kStallMs. A connect waits until it completes or until Stop.
  DWORD waited = WaitForMultipleObjects(2, waits, FALSE, is_write ? kStallMs : INFINITE);
  const bool stalled = waited == WAIT_TIMEOUT;
  if (stalled) {
    // The reader holds the pipe but takes nothing: positions go elsewhere
    // (PenPositionPipes) and the queue stays bounded until it reads or goes.
    stalled_ = true;
    ZLOG(Warn) << "pos pipe " << name_ << " reader stopped reading";
    // After a stall is noted, the wait has no limit and ends only on completion or Stop.
    waited = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
  }
  bool ok = false;
  if (waited == WAIT_OBJECT_0) {
    // The event has already fired, so there is no need to block again.
    ok = GetOverlappedResult(pipe_.get(), &io, transferred, FALSE) != FALSE;
  } else {
    // The record outlives the thread (a member), so a cancellation that is
    // slow to complete cannot write into freed memory; closing the pipe ends it.
    CancelIoEx(pipe_.get(), &io);
    // This branch covers Stop and failure. The operation is cancelled and the call returns false.
    WaitForSingleObject(io.hEvent, kCancelWaitMs);
  }
  if (stalled) {
    stalled_ = false;
    if (ok) ZLOG(Info) << "pos pipe " << name_ << " reader reads again";
  }
  return ok;
}

void PenPosPipe::OnClientConnected() {
  ULONG pid = 0;
  // If the process id cannot be read, the reader is refused as well, and pid is logged as 0.
  if (!GetNamedPipeClientProcessId(pipe_.get(), &pid) || !client_check_(pid)) {
    // Pen points are private input: a reader of another user gets none.
    ZLOG(Warn) << "pos pipe " << name_ << " refused a reader of process " << pid;
    DisconnectNamedPipe(pipe_.get());
    return;
  }
  {
    std::lock_guard<std::mutex> hold(lock_);
    // The queue is cleared and connected_ is set under one lock. A Post that sees connected_ true
    // therefore queues only for this reader.
    queue_.clear();
    connected_ = true;
  }
  ZLOG(Info) << "pos pipe " << name_ << " reader connected, process " << pid;
  SetEvent(send_event_.get());
}

void PenPosPipe::OnClientGone(const char* how) {
  bool was_connected;
  size_t discarded;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // The writer and the connect thread can both report the same departure. Only the one that
    // clears connected_ logs it.
    was_connected = connected_.exchange(false);
    discarded = queue_.size();
    queue_.clear();
  }
  if (was_connected)
    ZLOG(Info) << "pos pipe " << name_ << " reader left (" << how << "), " << discarded
               << " queued positions discarded";
  ReportDrops("reader left");
}

void PenPosPipe::ConnectLoop() {
  while (running_) {
    if (WaitForSingleObject(stop_event_.get(), kConnectPassMs) == WAIT_OBJECT_0) break;
    OVERLAPPED& io = connect_io_;
    io = OVERLAPPED{};
    io.hEvent = connect_event_.get();
    // While a reader stays connected, each pass reports ERROR_PIPE_CONNECTED and does nothing
    // more. After a refusal, the next pass listens again.
    const DWORD error = ConnectNamedPipe(pipe_.get(), &io) ? ERROR_PIPE_CONNECTED : GetLastError();
    if (error == ERROR_PIPE_CONNECTED) {
      if (!connected_) OnClientConnected();
    } else if (error == ERROR_NO_DATA) {
      OnClientGone("closed");
      // A reader that closed its end leaves the instance unusable until it is disconnected;
      // disconnecting lets the next reader connect.
      DisconnectNamedPipe(pipe_.get());
    } else if (error == ERROR_IO_PENDING) {
      DWORD unused = 0;
      if (WaitIo(io, &unused, false)) OnClientConnected();
    }
  }
}

void PenPosPipe::WriteLoop() {
  for (;;) {
    // The wait has no limit: only a Post, a new reader or Stop wakes the writer.
    WaitForSingleObject(send_event_.get(), INFINITE);
    if (!running_) return;
    if (!connected_) {
      ClearQueue();
      continue;
    }
    for (;;) {
      std::string text;
      {
        std::lock_guard<std::mutex> hold(lock_);
        // A text is taken under the lock and written outside it, so Post is not held up by a slow
        // write.
        if (queue_.empty()) break;
        text = std::move(queue_.front());
        queue_.pop_front();
      }
      // The text stays alive until the write has completed.
      OVERLAPPED& io = write_io_;
      io = OVERLAPPED{};
      io.hEvent = write_event_.get();
      // Without this reset, a stale signal could make WaitIo return before this write completes.
      ResetEvent(write_event_.get());
      DWORD written = 0;
      bool ok = WriteFile(pipe_.get(), text.data(), static_cast<DWORD>(text.size()), &written, &io) != FALSE;
      if (!ok && GetLastError() == ERROR_IO_PENDING) ok = WaitIo(io, &written, true);
      // On Stop, the writer leaves without OnClientGone; Stop itself clears the queue and reports
      // the drops.
      if (!running_) return;
      if (!ok) {
        // The reader left; the connect thread frees the pipe at its next pass.
        OnClientGone("write failed");
        break;
      }
    }
    // Drops are reported once the queue is empty or the reader has left.
    ReportDrops("the reader caught up");
  }
}

}  // namespace zarn::dova
