#include "ServiceUtil/PipeClient.h"

#include <algorithm>
#include <chrono>

#include "ServiceUtil/FrameHeader.h"
#include "ServiceUtil/FrameParser.h"
#include "ServiceUtil/JsonReaders.h"
#include "ServiceUtil/MemRingBuffer.h"
#include "ServiceUtil/NamedPipeIo.h"

namespace zarn {

OutgoingFrame OutgoingFrame::Make(std::string dst, uint8_t type, std::string data) {
  OutgoingFrame f;
  f.dst = std::move(dst);
  f.type = type;
  f.data = std::move(data);
  return f;
}

CPipeClient::CPipeClient() : send_event_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) { own_hello_.features = "[]"; }

CPipeClient::~CPipeClient() {
  Stop();  // joins both threads, also when one of them stopped the client first
  CloseIo();
  ClearSendList();
}

void CPipeClient::SetHelloInfo(const std::string& name, const std::string& features) {
  own_hello_.name = name;
  own_hello_.features = features.empty() ? "[]" : features;
}

bool CPipeClient::Open(const std::wstring& name, DWORD timeout_ms) {
  DWORD error = 0;
  std::string reason, detail;
  std::unique_ptr<IPipeIo> io = CNamedPipeIo::Open(name, timeout_ms, &error, &reason, &detail);
  if (!io) {
    down_for_good_ = true;
    Report(static_cast<int>(error), reason, detail);
    return false;
  }
  Attach(std::move(io));
  return true;
}

void CPipeClient::Attach(std::unique_ptr<IPipeIo> io) {
  std::lock_guard<std::mutex> lock(io_mutex_);
  io_ = std::move(io);
  connected_ = io_ != nullptr;
}

void CPipeClient::Start() {
  if (!connected_ || ever_started_.exchange(true)) return;
  started_ = true;
  // The sender exists before the reader can answer a hello and signal it.
  sender_.Start([this] { SenderLoop(); }, L"zarn pipe sender");
  reader_.Start([this] { ReaderLoop(); }, L"zarn pipe reader");
}

void CPipeClient::Stop() {
  if (started_.exchange(false)) {
    if (stop_pause_) stop_pause_();
    ready_ = false;
    down_for_good_ = true;
    held_ = false;
    SetEvent(send_event_.get());
    WakeFlush();
  }
  // The reader and the sender never wait for each other or take the join lock:
  // one of them stopping the client while the owner joins it can't hang.
  if (reader_.IsCurrent() || sender_.IsCurrent()) return;
  std::lock_guard<std::mutex> lock(join_mutex_);
  sender_.Join();
  reader_.Join();  // it closes the pipe on its way out
  ClearSendList();
}

void CPipeClient::FailStop() {
  failed_ = true;
  Stop();
}

void CPipeClient::CloseIo() {
  std::lock_guard<std::mutex> lock(io_mutex_);
  // No FlushFileBuffers: it would hang on a host that stopped reading, and what
  // was written stays readable for the host after we close.
  if (io_) io_->Close();
  io_.reset();
  connected_ = false;
}

void CPipeClient::ClearSendList() {
  {
    std::lock_guard<std::mutex> lock(send_mutex_);
    send_list_.clear();
  }
  drained_.notify_all();
}

void CPipeClient::WakeFlush() {
  // Taking the lock orders the flag change before a waiter's next look at it.
  { std::lock_guard<std::mutex> lock(send_mutex_); }
  drained_.notify_all();
}

bool CPipeClient::Flush(DWORD timeout_ms) {
  held_ = false;
  SetEvent(send_event_.get());
  std::unique_lock<std::mutex> lock(send_mutex_);
  return drained_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                           [this] { return send_list_.empty() || !started_ || !ready_; });
}

void CPipeClient::HoldSenderForTest() { held_ = true; }

void CPipeClient::Report(int code, const std::string& reason, const std::string& detail) const {
  if (error_callback_) error_callback_(code, reason, detail);
}

bool CPipeClient::ServerHello(HelloInfo* out) const {
  std::lock_guard<std::mutex> lock(hello_mutex_);
  if (!server_hello_) return false;
  *out = *server_hello_;
  return true;
}

void CPipeClient::PostFrame(OutgoingFrame frame) {
  {
    std::lock_guard<std::mutex> lock(send_mutex_);
    // A stopped client never writes again; keeping the frame would only grow the list.
    if (down_for_good_) return;
    send_list_.push_back(std::move(frame));
  }
  SetEvent(send_event_.get());
}

// ---- reader -------------------------------------------------------------

void CPipeClient::ReaderLoop() {
  CMemRingBuffer ring;
  ProtoFrame frame;
  uint8_t buffer[kReadPiece + 1];
  for (;;) {
    if (!started_) {
      // A failed write stopped us: the link is down just as if the pipe broke.
      if (failed_ && frame_callback_) frame_callback_(frame, true);
      Report(kReportNotStarted, "did not start", "m_isStarted is false");
      Stop();
      CloseIo();
      return;
    }
    DWORD available = 0;
    BOOL peeked;
    DWORD error = 0;
    {
      std::lock_guard<std::mutex> lock(io_mutex_);
      peeked = io_ && io_->Peek(&available);
      if (!peeked) error = io_ ? GetLastError() : ERROR_INVALID_HANDLE;
    }
    if (!peeked) {
      if (frame_callback_) frame_callback_(frame, true);
      Report(static_cast<int>(error), "connection closed", "PeekNamedPipe failed");
      Stop();
      CloseIo();
      return;
    }
    if (available == 0) {
      Sleep(kPollMs);
      continue;
    }
    DWORD total = 0;
    bool lost_bytes = false;
    while (total < available) {
      DWORD want = std::min<DWORD>(kReadPiece, available - total);
      DWORD got = 0;
      BOOL ok;
      {
        std::lock_guard<std::mutex> lock(io_mutex_);
        ok = io_ && io_->Read(buffer, want, &got);
        if (!ok) error = io_ ? GetLastError() : ERROR_INVALID_HANDLE;
      }
      if (!ok) {
        Report(static_cast<int>(error), "read failed", "ReadFile");
        break;
      }
      if (got == 0) break;
      if (ring.Write(buffer, static_cast<int32_t>(got)) < 0) {
        lost_bytes = true;
        break;
      }
      total += got;
    }
    if (lost_bytes) {
      // Bytes we could not keep leave the stream unreadable from here on.
      if (frame_callback_) frame_callback_(frame, true);
      Report(ERROR_NOT_ENOUGH_MEMORY, "read failed", "ring buffer");
      failed_ = true;
      Stop();
      CloseIo();
      return;
    }
    CFrameParser::Parse(
        ring, frame, [this](ProtoFrame& f) { OnParsedFrame(f); },
        [this](int code, const std::string& reason, const std::string& detail) { Report(code, reason, detail); });
  }
}

void CPipeClient::OnParsedFrame(ProtoFrame& frame) {
  if (!started_) return;  // stopped during this pass: deliver nothing more
  bool have_hello;
  {
    std::lock_guard<std::mutex> lock(hello_mutex_);
    have_hello = server_hello_ != nullptr;
  }
  if (!have_hello) {
    HandleHello(frame);
    return;
  }
  if (frame_callback_) frame_callback_(frame, false);
}

// The server's first frame must be a JSON object with a text "Name" and a
// numeric "Pid". Anything else is reported and dropped, and we keep waiting
// for a usable hello: nothing is delivered and nothing is sent before it.
void CPipeClient::HandleHello(ProtoFrame& frame) {
  const nlohmann::json& j = frame.json;
  const char* problem = nullptr;
  if (frame.type != kFrameJson || !j.is_object())
    problem = "not a json object";
  else if (!j.contains("Name") || !j["Name"].is_string())
    problem = "Name";
  else if (!j.contains("Pid") || !j["Pid"].is_number())
    problem = "Pid";
  if (problem) {
    Report(kReportBadHello, "hello is error", problem);
    return;
  }
  auto hello = std::make_unique<HelloInfo>();
  hello->name = j["Name"].get<std::string>();
  hello->pid = j["Pid"].get<int32_t>();
  if (j.contains("Features")) hello->features = CompactJson(j["Features"]);
  {
    std::lock_guard<std::mutex> lock(hello_mutex_);
    server_hello_ = std::move(hello);
  }
  SendHello();  // a failure is reported (and a failed write stops the client)
  if (!started_) return;
  ready_ = true;
  SetEvent(send_event_.get());
}

bool CPipeClient::SendHello() {
  std::string server_name;
  {
    std::lock_guard<std::mutex> lock(hello_mutex_);
    if (!server_hello_) return false;
    server_name = server_hello_->name;
  }
  std::string text = "{ \"Name\":\"" + own_hello_.name + "\", \"Features\":" + own_hello_.features +
                     ",\"Pid\":" + std::to_string(own_hello_.pid) + "}";
  return SendFrame(server_name, OutgoingFrame::Make(server_name, kFrameRaw0, std::move(text)), true);
}

// ---- sender -------------------------------------------------------------

void CPipeClient::SenderLoop() {
  for (;;) {
    WaitForSingleObject(send_event_.get(), INFINITE);
    if (!started_) {
      ClearSendList();
      return;
    }
    for (;;) {
      if (held_) break;  // Flush or Stop wakes us
      const OutgoingFrame* frame;
      {
        std::lock_guard<std::mutex> lock(send_mutex_);
        if (send_list_.empty()) break;
        frame = &send_list_.front();  // deque keeps references stable while others append
      }
      SendResult r = TrySend(frame->dst, *frame, false);
      if (r == SendResult::kRetry) break;  // stays first; tried again at the next post or the hello
      if (r == SendResult::kFailed || !started_) {
        ClearSendList();
        return;
      }
      {
        std::lock_guard<std::mutex> lock(send_mutex_);
        send_list_.pop_front();  // written, or refused for good (it could never be written)
      }
      drained_.notify_all();
    }
  }
}

bool CPipeClient::SendFrame(const std::string& dst, const OutgoingFrame& frame, bool force) {
  return TrySend(dst, frame, force) == SendResult::kSent;
}

CPipeClient::SendResult CPipeClient::TrySend(const std::string& dst, const OutgoingFrame& frame, bool force) {
  if (!started_) {
    Report(kReportNotStarted, "did not start", "m_isStarted is false");
    return SendResult::kRetry;
  }
  if (!ready_ && !force) {
    Report(kReportNotReady, "did not ready", "m_isReady is false");
    return SendResult::kRetry;
  }
  if (dst.empty()) {
    Report(kReportNoDestination, "dst service name is null", "");
    return SendResult::kDrop;
  }
  if (frame.data.empty()) {
    Report(kReportNoData, "send data is null", "");
    return SendResult::kDrop;
  }
  if (own_hello_.name.size() > kMaxServiceNameLength) {
    Report(kReportNameTooLong, "local service name too long", own_hello_.name);
    return SendResult::kDrop;
  }
  if (dst.size() > kMaxServiceNameLength) {
    Report(kReportNameTooLong, "remote service name too long", dst);
    return SendResult::kDrop;
  }
  if (frame.type > kFrameJson) {
    Report(kReportBadFrameType, "frame type is error", "input Frame type");
    return SendResult::kDrop;
  }
  if (frame.data.size() > CFrameParser::kMaxTotalLength - kFrameLengthOverhead - 2 * kMaxServiceNameLength) {
    Report(kReportNoData, "send data is too long", "");
    return SendResult::kDrop;
  }

  const std::string& src = own_hello_.name;
  uint8_t header[kFrameHeaderSize];
  WriteFrameHeader(header, frame.type, src.size(), dst.size(), static_cast<uint32_t>(frame.data.size()));

  std::lock_guard<std::mutex> lock(write_mutex_);
  if (!WriteAll(header, sizeof(header))) {
    if (!started_ && !failed_) return SendResult::kFailed;  // the owner stopped us mid-frame
    Report(static_cast<int>(GetLastError()), "write file failed", "WriteFile");
    return SendResult::kFailed;
  }
  if (!WriteAll(src.data(), src.size()) || !WriteAll(dst.data(), dst.size())) {
    if (!started_ && !failed_) return SendResult::kFailed;
    Report(static_cast<int>(GetLastError()), "write file failed ", "WriteFile");
    return SendResult::kFailed;
  }
  // The data goes in pieces of at most 1024 bytes. A failure here leaves part of
  // the frame on the wire, so the stream cannot carry another frame: stop for good.
  const char* data = frame.data.data();
  size_t left = frame.data.size();
  while (left > 0) {
    DWORD piece = static_cast<DWORD>(std::min<size_t>(kWritePiece, left));
    DWORD written = 0;
    if (!WritePiece(data, piece, &written)) {
      DWORD error = GetLastError();
      if (!started_ && !failed_) return SendResult::kFailed;
      Report(static_cast<int>(error), "write file failed ", "WriteFile");
      FailStop();
      return SendResult::kFailed;
    }
    data += written;
    left -= written;
  }
  return SendResult::kSent;
}

// One WriteFile. A full pipe accepts nothing without failing; then we wait a
// moment, and give up (as a failure) only when the client is being stopped.
bool CPipeClient::WritePiece(const void* bytes, DWORD count, DWORD* written) {
  for (;;) {
    BOOL ok;
    DWORD error = 0;
    {
      std::lock_guard<std::mutex> lock(io_mutex_);
      ok = io_ && io_->Write(bytes, count, written);
      if (!ok) error = io_ ? GetLastError() : ERROR_INVALID_HANDLE;
    }
    if (!ok) {
      SetLastError(error);
      return false;
    }
    if (*written > 0) return true;
    if (!started_) {
      SetLastError(ERROR_OPERATION_ABORTED);
      return false;
    }
    Sleep(1);
  }
}

bool CPipeClient::WriteAll(const void* bytes, size_t count) {
  const char* p = static_cast<const char*>(bytes);
  while (count > 0) {
    DWORD written = 0;
    if (!WritePiece(p, static_cast<DWORD>(count), &written)) {
      DWORD error = GetLastError();
      if (!started_ && !failed_) return false;  // stopped by the owner: nothing to report
      Report(static_cast<int>(error), "write file failed", "WriteFile");
      FailStop();
      SetLastError(error);
      return false;
    }
    p += written;
    count -= written;
  }
  return true;
}

}  // namespace zarn
