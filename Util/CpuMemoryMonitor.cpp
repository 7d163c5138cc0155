/*
 * Samples system CPU times and memory status on a background thread, and after each interval hands
 * the busy percentage and the memory status to a callback. A process-wide setting, guarded by its
 * own mutex, can replace the sample source and interval. Loop reads it once when the thread
 * starts, so it affects only monitors started after it is set. Start and Stop are serialised by a
 * lifecycle mutex. Stop both clears running_ and signals the owned thread's stop event, so the
 * loop leaves its wait.
 */
#include "Util/CpuMemoryMonitor.h"

namespace zarn {
namespace {

// FILETIME splits a 100-nanosecond count into two 32-bit halves; this joins them into one 64-bit
// value.
uint64_t Ticks(const FILETIME& t) { return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime; }

bool Sample(CpuMemoryMonitor::CpuTimes* out) {
  FILETIME idle, kernel, user;
  if (!GetSystemTimes(&idle, &kernel, &user)) return false;
  out->idle = Ticks(idle);
  out->kernel = Ticks(kernel);
  out->user = Ticks(user);
  return true;
}

bool SystemSample(CpuMemoryMonitor::CpuTimes* times, MEMORYSTATUSEX* memory) {
  if (!Sample(times)) return false;
  memory->dwLength = sizeof(*memory);
  // A failed memory query still counts as a sample, with the memory status zeroed, and Loop then
  // skips it.
  if (!GlobalMemoryStatusEx(memory)) *memory = MEMORYSTATUSEX{};
  return true;
}

struct SourceSetting {
  std::mutex lock;
  CpuMemoryMonitor::Source source;
  DWORD interval_ms = 0;
};

SourceSetting& Setting() {
  static SourceSetting setting;
  return setting;
}

}  // namespace

void CpuMemoryMonitor::SetSource(Source source, DWORD interval_ms) {
  std::lock_guard<std::mutex> lock(Setting().lock);
  Setting().source = std::move(source);
  Setting().interval_ms = interval_ms;
}

CpuMemoryMonitor& CpuMemoryMonitor::GetInstance(Callback callback) {
  static CpuMemoryMonitor monitor(std::move(callback));
  return monitor;
}

CpuMemoryMonitor::CpuMemoryMonitor(Callback callback, DWORD interval_ms)
    : callback_(std::move(callback)), interval_ms_(interval_ms) {}

CpuMemoryMonitor::~CpuMemoryMonitor() { Stop(); }

bool CpuMemoryMonitor::Start() {
  std::lock_guard<std::mutex> lock(lifecycle_);
  if (thread_.Started() || running_) return false;
  if (!thread_.StopEvent()) return false;
  running_ = true;
  if (!thread_.Start([this] { Loop(); }, L"zarn cpu/memory monitor")) running_ = false;
  return running_;
}

void CpuMemoryMonitor::Stop() {
  std::lock_guard<std::mutex> lock(lifecycle_);
  running_ = false;
  thread_.RequestStop();
  thread_.Join();
}

bool CpuMemoryMonitor::CpuPercent(const CpuTimes& before, const CpuTimes& after, int64_t* busy, int64_t* idle) {
  int64_t d_idle = static_cast<int64_t>(after.idle - before.idle);
  int64_t d_kernel = static_cast<int64_t>(after.kernel - before.kernel);
  int64_t d_user = static_cast<int64_t>(after.user - before.user);
  // Kernel time includes idle time, so kernel plus user is all elapsed CPU time; e.g. idle 60,
  // kernel 80 and user 20 give total 100, busy 40 and idle 60.
  int64_t total = d_kernel + d_user;
  if (total <= 0) return false;
  *busy = (total - d_idle) * 100 / total;
  *idle = d_idle * 100 / total;
  return true;
}

void CpuMemoryMonitor::Loop() {
  Source source = &SystemSample;
  DWORD interval_ms = interval_ms_;
  {
    std::lock_guard<std::mutex> lock(Setting().lock);
    if (Setting().source) {
      source = Setting().source;
      interval_ms = Setting().interval_ms;
    }
  }
  CpuTimes previous;
  MEMORYSTATUSEX memory = {};
  // Retries every 100 ms until a first sample exists, so the first difference is never taken
  // against zeros.
  while (!source(&previous, &memory)) {
    if (WaitForSingleObject(thread_.StopEvent(), 100) == WAIT_OBJECT_0) return;
  }
  while (running_) {
    if (WaitForSingleObject(thread_.StopEvent(), interval_ms) == WAIT_OBJECT_0) break;
    CpuTimes now;
    memory = MEMORYSTATUSEX{};
    if (!source(&now, &memory)) continue;
    int64_t busy = 0, idle = 0;
    // No time between two samples gives no share: such a sample is skipped.
    bool measured = CpuPercent(previous, now, &busy, &idle);
    previous = now;
    if (!measured || busy < 0 || busy > 100 || idle < 0 || idle > 100) continue;
    if (memory.dwMemoryLoad == 0 || memory.ullTotalPhys == 0) continue;
    if (callback_) callback_(static_cast<int>(busy), memory);
  }
}

}  // namespace zarn
