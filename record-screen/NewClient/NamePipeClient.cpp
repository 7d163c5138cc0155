/*
 * Client of a named pipe in non-blocking byte mode, with a reader thread that polls and parses and
 * a sender thread that drains a frame queue. The reader peeks, reads and feeds the parser; until
 * the hello is answered, each completed frame goes first to the hello callback, and every frame
 * then goes to the frame callback. When the server drops the pipe, the reader reopens it by its
 * kept name from a budget that is never refilled; once the budget is spent, the client resets and
 * reports a link-lost frame. The sender wakes on a counter, and SendFrame's result decides whether
 * a frame is put back or the sender ends. The handle is shared, so either thread can keep using it
 * while SetPipe swaps it.
 */
#include "record-screen/NewClient/NamePipeClient.h"

#include <algorithm>
#include <chrono>

namespace zarn::recscreen {
namespace {

constexpr size_t kMaxNameBytes = 255;

// Errors that mean the server's end is gone (closed or disconnected).
bool IsPipeLoss(DWORD error) {
  return error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED || error == ERROR_NO_DATA ||
         error == ERROR_INVALID_HANDLE;
}

}  // namespace

NamePipeClient::NamePipeClient() {
  // The sender waits on the wake count from the start; posted frames only queue until a hello
  // answer or a post after it raises the count.
  sender_.Start([this] { SenderLoop(); }, L"recscreen-pipe-send");
}

NamePipeClient::~NamePipeClient() { Close(); }

void NamePipeClient::Init(const std::string& own_name, const std::string& features) {
  own_.name = own_name;
  own_.features = features.empty() ? "[]" : features;
}

void NamePipeClient::SetFrameCallback(FrameCallback fn, void* context) {
  frame_fn_ = fn;
  frame_ctx_ = context;
}

void NamePipeClient::SetErrorCallback(ErrorCallback fn, void* context) {
  error_fn_ = fn;
  error_ctx_ = context;
}

void NamePipeClient::SetHelloCallback(HelloCallback fn, void* context) {
  hello_fn_ = fn;
  hello_ctx_ = context;
}

void NamePipeClient::Report(int code, const char* message, const std::string& data) {
  if (error_fn_) error_fn_(code, message, data.c_str(), error_ctx_);
}

NamePipeClient::SharedPipe NamePipeClient::pipe() const {
  std::lock_guard<std::mutex> lock(pipe_mutex_);
  return pipe_;
}

void NamePipeClient::SetPipe(SharedPipe pipe) {
  std::lock_guard<std::mutex> lock(pipe_mutex_);
  pipe_ = std::move(pipe);
}

NamePipeClient::SharedPipe NamePipeClient::OpenOnce() {
  if (!WaitNamedPipeA(name_.c_str(), wait_ms_)) {
    Report(static_cast<int>(GetLastError()), "Wait pipe failed", "WaitNamedPipeW");
    return nullptr;
  }
  auto handle = std::make_shared<UniqueHandle>(CreateFileA(name_.c_str(), GENERIC_READ | GENERIC_WRITE,
                                                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                                           0, nullptr));
  if (!handle->valid()) {
    Report(static_cast<int>(GetLastError()), "open pipe failed", "CreateFileW");
    return nullptr;
  }
  // With PIPE_NOWAIT, reads and writes return at once, so the reader polls with PeekNamedPipe and
  // WriteAll retries writes that take zero bytes.
  DWORD mode = PIPE_READMODE_BYTE | PIPE_NOWAIT;
  if (!SetNamedPipeHandleState(handle->get(), &mode, nullptr, nullptr)) {
    Report(static_cast<int>(GetLastError()), "set NamePipe handle state failed", "SetNamedPipeHandleState");
    return nullptr;  // the handle closes with the last reference
  }
  return handle;
}

bool NamePipeClient::Open(const std::string& name, DWORD timeout_ms) {
  name_ = name;
  wait_ms_ = timeout_ms;
  SharedPipe handle = OpenOnce();
  if (!handle) return false;
  SetPipe(std::move(handle));
  connected_ = true;
  return true;
}

void NamePipeClient::Start() {
  // Does nothing before a successful Open or when the reader already runs.
  if (!connected_ || reader_.Started()) return;
  reader_.Start([this] { ReaderLoop(); }, L"recscreen-pipe-read");
}

bool NamePipeClient::Reconnect() {
  // The budget drops only on a failed open and is never restored, so three failures over the
  // client's whole life end reconnection, while successful reopens cost nothing.
  while (budget_ > 0 && !closing_) {
    SharedPipe handle = OpenOnce();
    if (handle) {
      // A new link: the old handle goes, and the parser and the hello start over,
      // so the server's new hello is answered before anything else is sent.
      SetPipe(std::move(handle));
      reader_state_.Reset();
      ready_ = false;
      peer_ = HelloRecord();
      connected_ = true;
      return true;
    }
    --budget_;
  }
  return false;
}

void NamePipeClient::Reset() {
  // Clears everything but own_ and the budget; notifying drained_ lets a waiting Flush see
  // connected_ false and return.
  peer_ = HelloRecord();
  SetPipe(nullptr);
  connected_ = false;
  stopped_ = false;
  ready_ = false;
  name_.clear();
  wait_ms_ = kDefaultWaitMs;
  {
    std::lock_guard<std::mutex> lock(pending_mutex_);
    pending_.clear();
  }
  drained_.notify_all();
}

void NamePipeClient::ReaderLoop() {
  uint8_t buffer[kReadBuffer];
  while (!stopped_) {
    SharedPipe handle = pipe();
    if (!handle) break;
    DWORD available = 0;
    DWORD got = 0;
    DWORD error = 0;
    // The peek keeps the non-blocking ReadFile from being called on an empty pipe, and the read
    // takes at most what is available, capped at the buffer size.
    BOOL ok = PeekNamedPipe(handle->get(), nullptr, 0, nullptr, &available, nullptr);
    if (ok && available == 0) {
      Sleep(kPollMs);
      continue;
    }
    if (ok) ok = ReadFile(handle->get(), buffer, std::min<DWORD>(available, sizeof(buffer)), &got, nullptr);
    if (!ok) error = GetLastError();
    // The reference is dropped before any reopen, so the old handle closes once the sender also
    // lets go.
    handle.reset();
    if (!ok) {
      // Errors other than a lost link are retried after one poll interval.
      if (!IsPipeLoss(error)) {
        Sleep(kPollMs);
        continue;
      }
      Report(kPipeClosedByServer, "PIPE is closed by server", "");
      // During Close, reopening is skipped and the loop just ends.
      if (closing_) break;
      if (Reconnect()) continue;
      Report(kPipeGivenUp, "pipe is discounted", "");
      // The link-lost frame is the parser's current, possibly partial, frame with header byte 3
      // set to the link-lost kind; it is delivered after Reset, when connected_ is already false.
      ReceivedFrame lost = reader_state_.current();
      lost.header[3] = kKindLinkLost;
      Reset();
      if (frame_fn_) frame_fn_(&lost, frame_ctx_);
      break;
    }
    // Feed can complete zero, one or several frames per read.
    reader_state_.Feed(buffer, got, [this](ReceivedFrame& frame) { OnFrameComplete(frame); });
  }
  reader_state_.Reset();
}

void NamePipeClient::OnFrameComplete(ReceivedFrame& frame) {
  // Only frames before the hello answer reach the hello callback, but each frame still reaches the
  // frame callback afterwards.
  if (!ready_ && hello_fn_) {
    PipeFrame answer;
    PipeFrame* filled = hello_fn_(&answer, &frame, &own_, &peer_, hello_ctx_);
    if (filled) QueueHelloAnswer(*filled);
  }
  if (frame_fn_) frame_fn_(&frame, frame_ctx_);
}

void NamePipeClient::QueueHelloAnswer(const PipeFrame& frame) {
  // An answer without the peer's name and pid is dropped and ready_ stays false, so the next frame
  // is offered to the hello callback again.
  if (peer_.name.empty() || peer_.pid == 0) return;
  {
    std::lock_guard<std::mutex> lock(pending_mutex_);
    // Pushed to the front, so the answer goes ahead of frames posted before it.
    pending_.push_front(frame);
  }
  ready_ = true;
  Wake();
}

void NamePipeClient::PostFrame(const PipeFrame& frame) {
  if (!connected_) return;
  {
    std::lock_guard<std::mutex> lock(pending_mutex_);
    pending_.push_back(frame);
  }
  // Before ready_, posted frames just wait; the hello answer's single Wake sends them too, because
  // the sender drains until the queue is empty.
  if (ready_) Wake();
}

void NamePipeClient::Wake() {
  {
    std::lock_guard<std::mutex> lock(wake_mutex_);
    // A count rather than a flag: a Wake that arrives during a send still gives the sender one
    // more pass.
    ++wake_count_;
  }
  wake_cv_.notify_all();
}

void NamePipeClient::SenderLoop() {
  while (!stopped_) {
    {
      std::unique_lock<std::mutex> lock(wake_mutex_);
      wake_cv_.wait(lock, [this] { return wake_count_ > 0 || stopped_; });
      if (stopped_) break;
      --wake_count_;
    }
    for (;;) {
      PipeFrame frame;
      {
        std::lock_guard<std::mutex> lock(pending_mutex_);
        if (pending_.empty()) break;
        frame = std::move(pending_.front());
        pending_.pop_front();
        // sending_ is set under the same lock as the pop, so Flush never sees an empty queue while
        // a frame is in flight.
        sending_ = true;
      }
      int result = SendFrame(frame);
      {
        std::lock_guard<std::mutex> lock(pending_mutex_);
        sending_ = false;
        // The link is down for now: keep the frame first for the reopened one.
        if (result == 2) pending_.push_front(std::move(frame));
      }
      drained_.notify_all();
      // A put-back frame waits for the next Wake, which the reopened link's hello answer brings.
      if (result == 2) break;
      if (result == 3) return;
    }
  }
}

bool NamePipeClient::Flush(DWORD timeout_ms) {
  std::unique_lock<std::mutex> lock(pending_mutex_);
  // The predicate also holds with no link, no hello answer or after stopping, so false means only
  // a time-out with frames still pending.
  return drained_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                           [this] { return (pending_.empty() && !sending_) || !connected_ || !ready_ || stopped_; });
}

int NamePipeClient::SendFrame(const PipeFrame& frame) {
  if (!connected_ || stopped_) return 1;
  if (frame.dst.empty()) {
    Report(kPipeNoDestination, "dst service name is null", "");
    return 1;
  }
  if (frame.data.empty()) {
    Report(kPipeNoPayload, "send data is null", "");
    return 1;
  }
  if (own_.name.size() > kMaxNameBytes) {
    Report(kPipeNameTooLong, "local service name too long", own_.name);
    return 1;
  }
  if (frame.dst.size() > kMaxNameBytes) {
    Report(kPipeNameTooLong, "remote service name too long", frame.dst);
    return 1;
  }
  SharedPipe handle = pipe();
  // No handle, as between a loss and a reopen, counts as the pipe being down, and the frame is put
  // back.
  if (!handle) return 2;
  uint8_t header[kFrameHeaderBytes];
  WriteFrameHeader(header, frame.type, own_.name.size(), frame.dst.size(), static_cast<uint32_t>(frame.data.size()));
  DWORD error = 0;
  // The frame goes out in four parts in this order: header, own name, destination, payload.
  if (WriteAll(handle->get(), header, sizeof(header), &error) &&
      WriteAll(handle->get(), own_.name.data(), own_.name.size(), &error) &&
      WriteAll(handle->get(), frame.dst.data(), frame.dst.size(), &error) &&
      WriteAll(handle->get(), frame.data.data(), frame.data.size(), &error))
    return 0;
  if (stopped_) return 3;
  // A pipe that the server closed is the reader's to reopen; any other failure ends the link.
  if (IsPipeLoss(error)) return 2;
  // Setting stopped_ also ends the reader's loop.
  stopped_ = true;
  return 3;
}

bool NamePipeClient::WriteAll(HANDLE pipe, const void* bytes, size_t count, DWORD* error) {
  const char* p = static_cast<const char*>(bytes);
  while (count > 0) {
    DWORD written = 0;
    if (!WriteFile(pipe, p, static_cast<DWORD>(count), &written, nullptr)) {
      DWORD e = GetLastError();
      if (e != ERROR_IO_PENDING) {
        *error = e;
        return false;
      }
      Sleep(0);
    } else if (written == 0) {
      // A full non-blocking pipe takes nothing: let the server read.
      if (stopped_) return false;
      Sleep(1);
    }
    p += written;
    count -= written;
  }
  return true;
}

void NamePipeClient::Close() {
  // closing_ comes first so that a reader in Reconnect stops trying, and the extra wake count
  // frees the sender from its wait.
  closing_ = true;
  stopped_ = true;
  {
    std::lock_guard<std::mutex> lock(wake_mutex_);
    ++wake_count_;
  }
  wake_cv_.notify_all();
  drained_.notify_all();
  sender_.Join();
  reader_.Join();
  // The pipe is released only after both threads are joined, so neither thread is still using it.
  SetPipe(nullptr);
  connected_ = false;
}

}  // namespace zarn::recscreen
