/*
 * Serves the host side of a named-pipe link for tests. Start creates an overlapped pipe server,
 * starts the reader thread and, when asked, a worker process with a built environment. ReaderLoop
 * waits for the client and sends the hello. It then decodes incoming bytes with PfDecoder into
 * frames_ and unframed_, setting connected_ and disconnected_ under mutex_ and waking cv_ on each
 * change. The owner's calls write through WriteAll under write_mutex_ and wait on cv_. Stop
 * signals stop_event_, joins the reader, then disconnects and closes the pipe.
 */
#include "tools/testhost/TestHost.h"

#include <atomic>
#include <cwctype>

namespace zarn::testhost {
namespace {

std::wstring Lower(std::wstring s) {
  for (auto& c : s) c = static_cast<wchar_t>(std::towlower(c));
  return s;
}

std::string SystemError(const char* what) {
  return std::string(what) + " failed, error " + std::to_string(GetLastError());
}

// Waits for an overlapped operation or the stop event. True when the operation ended.
bool WaitIo(HANDLE io_event, HANDLE stop_event) {
  HANDLE both[2] = {io_event, stop_event};
  // Index 0 is the I/O event, so only its signal counts; the stop event or a failed wait gives
  // false.
  return WaitForMultipleObjects(2, both, FALSE, INFINITE) == WAIT_OBJECT_0;
}

}  // namespace

std::wstring Widen(const std::string& s) {
  // Empty input returns at once, because the conversion call fails on a zero length.
  if (s.empty()) return {};
  // The first call only measures the result, and the second fills a buffer of that size.
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

std::string Narrow(const std::wstring& w) {
  if (w.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

TestHost::~TestHost() {
  // Stop runs first, so the reader is gone. The worker is killed only if it is still running,
  // which a zero-length wait reports as WAIT_TIMEOUT.
  Stop();
  if (process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) KillWorker();
}

int64_t TestHost::NowMs() const { return static_cast<int64_t>(GetTickCount64() - start_tick_); }

bool TestHost::Start(const HostOptions& options) {
  options_ = options;
  start_tick_ = GetTickCount64();
  pipe_name_ = options.pipe_name;
  if (pipe_name_.empty()) {
    static std::atomic<int> counter{0};
    // The process id, a process-wide counter and the tick count keep the names apart between hosts
    // in one process and between processes.
    pipe_name_ = L"\\\\.\\pipe\\zarn-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                 std::to_wstring(++counter) + L"-" + std::to_wstring(GetTickCount64());
  }
  // Overlapped mode lets the reader wait on the stop event alongside its connect and its reads.
  pipe_.reset(CreateNamedPipeW(pipe_name_.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                               PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, options.max_instances, 65536, 65536, 0,
                               nullptr));
  if (!pipe_) {
    error_ = SystemError("CreateNamedPipeW");
    return false;
  }
  // Both events are manual-reset, so once set, stop_event_ stays set for every later wait.
  stop_event_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  connect_event_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  // The reader starts before the worker, and it also accepts a client that connected before
  // ConnectNamedPipe ran.
  reader_.Start([this] { ReaderLoop(); }, L"testhost reader");
  if (!options.worker.empty() && !StartWorker(options)) {
    // Stop wakes and joins the reader, which is already waiting for a client.
    Stop();
    return false;
  }
  return true;
}

bool TestHost::StartWorker(const HostOptions& o) {
  std::map<std::wstring, std::wstring> vars;  // keyed by lower-case name
  std::map<std::wstring, std::wstring> names;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    // The block is a run of null-terminated entries, ended by an empty one.
    for (const wchar_t* p = block; *p; p += wcslen(p) + 1) {
      std::wstring entry = p;
      size_t eq = entry.find(L'=', 1);  // entries like "=C:=C:\" start with '='
      if (eq == std::wstring::npos) continue;
      std::wstring name = entry.substr(0, eq);
      vars[Lower(name)] = entry.substr(eq + 1);
      names[Lower(name)] = name;
    }
    FreeEnvironmentStringsW(block);
  }
  // Keys are lower-cased, so a later setting replaces an existing one whatever its case. names
  // keeps the last spelling, so "PATH" overridden by "Path" yields a single "Path" entry.
  auto set = [&](const std::wstring& name, const std::wstring& value) {
    vars[Lower(name)] = value;
    names[Lower(name)] = name;
  };
  set(L"zarn-pipe-name", pipe_name_);
  for (const auto& [k, v] : o.env) set(Widen(k), Widen(v));

  std::wstring env;
  // Entries come out in lower-case key order. Each ends with a null, and one more null ends the
  // block.
  for (const auto& [key, value] : vars) env += names[key] + L"=" + value + L'\0';
  env += L'\0';

  std::wstring cmd = L"\"" + o.worker + L"\"";
  if (!o.worker_args.empty()) cmd += L" " + o.worker_args;
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  // CREATE_UNICODE_ENVIRONMENT is needed because the block is wide text, and cmd.data() gives
  // CreateProcessW the writable command buffer it requires.
  if (!CreateProcessW(o.worker.c_str(), cmd.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT, env.data(),
                      o.worker_cwd.empty() ? nullptr : o.worker_cwd.c_str(), &si, &pi)) {
    error_ = SystemError("CreateProcessW");
    return false;
  }
  // Only the process handle is kept.
  CloseHandle(pi.hThread);
  process_.reset(pi.hProcess);
  worker_pid_ = pi.dwProcessId;
  return true;
}

void TestHost::ReaderLoop() {
  OVERLAPPED ov{};
  ov.hEvent = connect_event_.get();
  // When the client connected before this call, the error is ERROR_PIPE_CONNECTED, and a true
  // result is treated the same way.
  bool ok = ConnectNamedPipe(pipe_.get(), &ov) != FALSE;
  DWORD err = ok ? ERROR_PIPE_CONNECTED : GetLastError();
  if (err == ERROR_IO_PENDING) {
    if (!WaitIo(ov.hEvent, stop_event_.get())) {
      // The cancelled connect is waited out before returning, since ov lives on this stack.
      CancelIo(pipe_.get());
      DWORD ignored;
      GetOverlappedResult(pipe_.get(), &ov, &ignored, TRUE);
      return;
    }
    DWORD ignored;
    err = GetOverlappedResult(pipe_.get(), &ov, &ignored, FALSE) ? ERROR_PIPE_CONNECTED : GetLastError();
  }
  // A failed connect also sets disconnected_, so WaitConnected returns at once with false.
  if (err != ERROR_PIPE_CONNECTED) {
    std::lock_guard<std::mutex> lock(mutex_);
    error_ = "ConnectNamedPipe failed, error " + std::to_string(err);
    disconnected_ = true;
    cv_.notify_all();
    return;
  }
  // The hello goes first: a caller woken by "connected" may send at once.
  if (options_.auto_hello) SendHello();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    connected_ = true;
  }
  cv_.notify_all();

  UniqueHandle read_event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  PfDecoder decoder;
  std::vector<char> buf(65536);
  for (;;) {
    OVERLAPPED rov{};
    rov.hEvent = read_event.get();
    DWORD got = 0;
    // With overlapped I/O no byte-count pointer is passed. The count comes from
    // GetOverlappedResult below, which also covers reads that finish at once.
    if (!ReadFile(pipe_.get(), buf.data(), static_cast<DWORD>(buf.size()), nullptr, &rov)) {
      if (GetLastError() != ERROR_IO_PENDING) break;
      if (!WaitIo(rov.hEvent, stop_event_.get())) {
        CancelIo(pipe_.get());
        // Waited out so the stack's rov and buf are no longer in use when the function returns.
        GetOverlappedResult(pipe_.get(), &rov, &got, TRUE);
        return;  // stopped by the owner: not a disconnect by the worker
      }
    }
    // A failure here, as when the worker closes its end, leaves the loop and marks the link
    // disconnected.
    if (!GetOverlappedResult(pipe_.get(), &rov, &got, FALSE)) break;
    // decoder lives across reads, so a frame split over several reads is completed by later bytes.
    decoder.Feed(buf.data(), got);
    // Every frame decoded from one read gets the same arrival time.
    int64_t now = NowMs();
    std::lock_guard<std::mutex> lock(mutex_);
    PfDecoder::Result r;
    while (decoder.Next(&r)) frames_.push_back(Received{now, std::move(r.frame), std::move(r.raw)});
    unframed_ += decoder.TakeError();
    cv_.notify_all();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  disconnected_ = true;
  cv_.notify_all();
}

bool TestHost::WaitConnected(DWORD timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  // True only when connected. A timeout, or a disconnect before any connection, gives false.
  return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return connected_ || disconnected_; }) &&
         connected_;
}

bool TestHost::WriteAll(const std::string& bytes) {
  // write_mutex_ keeps frames sent from different threads from interleaving, and keeps Stop from
  // closing the pipe during a write.
  std::lock_guard<std::mutex> lock(write_mutex_);
  if (!pipe_) return false;
  UniqueHandle ev(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  size_t done = 0;
  // Loops until every byte is out, adding each write's count, and each write waits for its own
  // completion.
  while (done < bytes.size()) {
    OVERLAPPED ov{};
    ov.hEvent = ev.get();
    DWORD wrote = 0;
    DWORD chunk = static_cast<DWORD>(bytes.size() - done);
    if (!WriteFile(pipe_.get(), bytes.data() + done, chunk, nullptr, &ov) && GetLastError() != ERROR_IO_PENDING) {
      error_ = SystemError("WriteFile");
      return false;
    }
    if (!GetOverlappedResult(pipe_.get(), &ov, &wrote, TRUE)) {
      error_ = SystemError("WriteFile");
      return false;
    }
    done += wrote;
  }
  return true;
}

bool TestHost::SendHello() {
  // Features are inserted as raw JSON text and the name without escaping, and a zero hello_pid
  // falls back to this process's id. The defaults give
  // {"Features":[],"Name":"zarn-master","Pid":<this pid>}.
  std::string json = "{\"Features\":" + options_.hello_features + ",\"Name\":\"" + options_.hello_name + "\",\"Pid\":" +
                     std::to_string(options_.hello_pid ? options_.hello_pid : static_cast<int>(GetCurrentProcessId())) +
                     "}";
  PfFrame f;
  f.type = 2;
  f.src = options_.hello_name;
  f.data = json;
  return WriteAll(EncodePfFrame(f));
}

bool TestHost::SendFrame(const PfFrame& f) { return WriteAll(EncodePfFrame(f)); }

bool TestHost::SendJson(const std::string& from, const std::string& to, const std::string& json_text) {
  PfFrame f;
  f.type = 2;
  f.src = from;
  f.dst = to;
  f.data = json_text;
  return SendFrame(f);
}

bool TestHost::SendBytes(const std::string& bytes) { return WriteAll(bytes); }

int TestHost::WaitFor(const std::function<bool(const Received&)>& match, DWORD timeout_ms, size_t from) {
  std::unique_lock<std::mutex> lock(mutex_);
  int found = -1;
  // next survives between wake-ups, so each frame is tested once however often the predicate runs
  // again.
  size_t next = from;
  cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
    for (; next < frames_.size(); ++next) {
      if (match(frames_[next])) {
        found = static_cast<int>(next);
        return true;
      }
    }
    return false;
  });
  // found stays -1 when the wait timed out without a match.
  return found;
}

void TestHost::WaitQuiet(DWORD quiet_ms, DWORD timeout_ms) {
  // The deadline is checked only after a frame arrives. With quiet 200 and timeout 1000 and a
  // frame every 100 ms, it returns at the first wake-up past 1000 ms.
  ULONGLONG deadline = GetTickCount64() + timeout_ms;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    size_t seen = frames_.size();
    // No new frame within quiet_ms means the link has gone quiet.
    if (!cv_.wait_for(lock, std::chrono::milliseconds(quiet_ms), [&] { return frames_.size() != seen; })) return;
    if (GetTickCount64() >= deadline) return;
  }
}

std::vector<Received> TestHost::Frames() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Returns a copy made under the lock, so callers can read it while the reader keeps appending.
  return frames_;
}

std::string TestHost::UnframedBytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return unframed_;
}

bool TestHost::connected() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connected_;
}

bool TestHost::disconnected() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return disconnected_;
}

void TestHost::ClosePipe() { Stop(); }

void TestHost::Stop() {
  // The reader wakes from its pending connect or read on this event. Joining before closing keeps
  // the handle open while the reader cancels its I/O.
  if (stop_event_) SetEvent(stop_event_.get());
  reader_.Join();
  // Taken so that no WriteAll is using the pipe while it is closed.
  std::lock_guard<std::mutex> lock(write_mutex_);
  if (pipe_) {
    // No FlushFileBuffers: it would wait for a worker that may never read.
    DisconnectNamedPipe(pipe_.get());
    pipe_.reset();
  }
}

bool TestHost::WaitExit(DWORD timeout_ms, DWORD* code) {
  if (!process_) return false;
  // False both when no worker was started and on timeout, and code is filled in only when the
  // process has ended.
  if (WaitForSingleObject(process_.get(), timeout_ms) != WAIT_OBJECT_0) return false;
  if (code) GetExitCodeProcess(process_.get(), code);
  return true;
}

void TestHost::KillWorker() {
  if (!process_) return;
  // Termination completes asynchronously, so waiting up to 5 s lets a later WaitExit or the
  // destructor's check see the process as ended.
  TerminateProcess(process_.get(), 0xDEAD);
  WaitForSingleObject(process_.get(), 5000);
}

}  // namespace zarn::testhost
