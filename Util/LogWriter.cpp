#include "Util/LogWriter.h"

#include <share.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace zarn {
namespace {
constexpr int kColumnWidth = 8;
}

CLogWriter& CLogWriter::GetInstance() {
  // Never destroyed: a writer thread held up by a hung sink may still be using
  // it when the process ends (see ExitStop).
  static CLogWriter* const writer = new CLogWriter();
  static ExitStop exit_stop{writer};
  return *writer;
}

CLogWriter::ExitStop::~ExitStop() {
  // Don't hang the exit on a hung sink; a writer that is still busy keeps the
  // object and its file until the process ends.
  if (!writer->StopThread(5000)) return;
  std::lock_guard<std::mutex> lock(writer->file_lock_);
  writer->file_.reset();
}

CLogWriter::CLogWriter() : line_event_(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {
  thread_.Start([this] { WriterLoop(); }, L"zarn log writer");
}

CLogWriter::~CLogWriter() {
  // The thread uses every member: it must be gone before they are.
  StopThread(INFINITE);
  std::lock_guard<std::mutex> lock(file_lock_);
  file_.reset();
}

UniqueCFile CLogWriter::OpenShared(const std::string& path) {
  // Text mode: each "\n" reaches the file as CR LF.
  return UniqueCFile(_fsopen(path.c_str(), "a+", _SH_DENYWR));
}

bool CLogWriter::init(const std::string& path, int level, int sinks) {
  {
    std::lock_guard<std::mutex> lock(queue_lock_);
    if (!accepting_) return false;  // shut down for good
  }
  std::lock_guard<std::mutex> lock(file_lock_);
  path_ = path;
  threshold_ = level;
  sinks_ = sinks;
  file_.reset();
  if (sinks & kLogSinkFile) file_ = OpenShared(path);
  return true;
}

void CLogWriter::rotate(const std::string& new_path, int op) {
  {
    std::lock_guard<std::mutex> lock(file_lock_);
    if (_stricmp(new_path.c_str(), path_.c_str()) == 0) return;
  }
  Enqueue({new_path, op < 0 ? kLogKeep : op});
}

void CLogWriter::shutdown() {
  StopThread(INFINITE);
  std::lock_guard<std::mutex> lock(file_lock_);
  file_.reset();
}

bool CLogWriter::StopThread(DWORD timeout_ms) {
  {
    std::lock_guard<std::mutex> lock(queue_lock_);
    accepting_ = false;
  }
  if (!thread_.Started()) return true;
  stop_ = true;
  SetEvent(line_event_.get());
  return thread_.Join(timeout_ms);  // not on the writer itself (a sink that logged)
}

void CLogWriter::push(std::string line) { Enqueue({std::move(line), kNoOp}); }

void CLogWriter::RunWithQueueLocked(const std::function<void()>& body) {
  std::lock_guard<std::mutex> lock(queue_lock_);
  body();
}

bool CLogWriter::TryPush(std::string line, DWORD timeout_ms) {
  DWORD start = GetTickCount();
  while (!queue_lock_.try_lock()) {
    if (GetTickCount() - start >= timeout_ms) return false;
    Sleep(2);
  }
  std::lock_guard<std::mutex> lock(queue_lock_, std::adopt_lock);
  if (accepting_) queue_.push_back({std::move(line), kNoOp});
  SetEvent(line_event_.get());
  return true;
}

void CLogWriter::Enqueue(Entry entry) {
  {
    std::lock_guard<std::mutex> lock(queue_lock_);
    if (!accepting_) return;
    queue_.push_back(std::move(entry));
  }
  SetEvent(line_event_.get());
}

bool CLogWriter::Flush(DWORD timeout_ms) {
  if (!thread_.Started() || thread_.IsCurrent()) return false;
  SetEvent(line_event_.get());
  DWORD start = GetTickCount();
  for (;;) {
    // try_lock: the crashing thread may itself hold the queue lock.
    if (queue_lock_.try_lock()) {
      bool done = queue_.empty() && !writing_;
      queue_lock_.unlock();
      if (done) return true;
    }
    if (GetTickCount() - start >= timeout_ms) return false;
    Sleep(2);
  }
}

void CLogWriter::WriterLoop() {
  for (;;) {
    WaitForSingleObject(line_event_.get(), INFINITE);
    DrainQueue();
    // The queue stopped accepting before stop_ was set: one more drain writes everything.
    if (stop_) {
      DrainQueue();
      return;
    }
  }
}

void CLogWriter::DrainQueue() {
  std::deque<Entry> batch;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(queue_lock_);
      writing_ = !queue_.empty();
      if (!writing_) return;
      batch.swap(queue_);
    }
    for (const Entry& entry : batch) {
      if (entry.op == kNoOp)
        WriteLine(entry.text);
      else
        DoFileOperation(entry.text, entry.op);
    }
    batch.clear();
  }
}

void CLogWriter::WriteLine(const std::string& line) {
  if (line.empty()) return;
  int sinks = sinks_;
  if (sinks & kLogSinkFile) {
    std::lock_guard<std::mutex> lock(file_lock_);
    if (file_) {
      fputs(line.c_str(), file_.get());
      fflush(file_.get());
    }
  }
  if (sinks & kLogSinkStdout) {
    fputs(line.c_str(), stdout);
    fflush(stdout);
  }
  if (sinks & kLogSinkDebugger) OutputDebugStringA(line.c_str());
}

void CLogWriter::DoFileOperation(const std::string& target, int op) {
  std::lock_guard<std::mutex> lock(file_lock_);
  bool had_file = static_cast<bool>(file_);
  file_.reset();
  // Failures are ignored: the writer continues in the new file either way.
  switch (op) {
    case kLogMove: MoveFileA(path_.c_str(), target.c_str()); break;
    case kLogCopy: CopyFileA(path_.c_str(), target.c_str(), FALSE); break;
    case kLogDelete: DeleteFileA(path_.c_str()); break;
    default: break;
  }
  if (had_file) file_ = OpenShared(target);
}

std::string CLogWriter::FormatSourcePos(const char* file, int line) {
  const char* name = file ? file : "";
  for (const char* p = name; *p; ++p) {
    if (*p == '\\' || *p == '/' || *p == ':') name = p + 1;
  }
  size_t len = std::strlen(name);
  if (const char* dot = std::strrchr(name, '.')) len = static_cast<size_t>(dot - name);
  int shown = static_cast<int>(std::min<size_t>(len, kColumnWidth));
  char buf[64];
  snprintf(buf, sizeof buf, "%-*.*s:%4d", kColumnWidth, shown, name, line);
  return buf;
}

const char* CLogWriter::LevelName(int level) {
  static const char* const kNames[] = {"FATAL", "CRIT ", "ERROR", "WARN ", "NOTIC", "INFO ", "DEBUG", "TRACE"};
  return level >= 1 && level <= 8 ? kNames[level - 1] : "?????";
}

bool LogInit(const std::string& path, int level, int sinks) {
  return CLogWriter::GetInstance().init(path, level, sinks);
}

void LogRotate(const std::string& new_path, int op) { CLogWriter::GetInstance().rotate(new_path, op); }

}  // namespace zarn
