#pragma once
// Samples the CPU load and the memory status once a second and hands both to a
// callback (the face-AI host judges them).
//
// Threads: the sampling thread runs the callback; Start and Stop are called by
// the owner (the main window's GUI thread); the destructor stops and joins.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "Util/OwnedThread.h"

namespace zarn {

class CpuMemoryMonitor {
 public:
  using Callback = std::function<void(int cpu_percent, const MEMORYSTATUSEX& memory)>;

  // The process's monitor, made on first use with that callback (later callbacks are ignored).
  static CpuMemoryMonitor& GetInstance(Callback callback);

  explicit CpuMemoryMonitor(Callback callback, DWORD interval_ms = 1000);
  ~CpuMemoryMonitor();
  CpuMemoryMonitor(const CpuMemoryMonitor&) = delete;
  CpuMemoryMonitor& operator=(const CpuMemoryMonitor&) = delete;

  // Starts the sampling thread; false when it already runs or cannot start.
  bool Start();
  // Ends the sampling thread and waits for it.
  void Stop();
  bool running() const { return running_; }

  struct CpuTimes {
    uint64_t idle = 0;
    uint64_t kernel = 0;  // includes idle time
    uint64_t user = 0;
  };
  // Where samples come from: the system's counters (the default) or a test's
  // script. One call per sample; false: no sample this time.
  using Source = std::function<bool(CpuTimes* times, MEMORYSTATUSEX* memory)>;
  // Replaces the source and the time between samples of monitors started
  // afterwards (a test program sets it before its window starts the monitor).
  static void SetSource(Source source, DWORD interval_ms);

  // Busy and idle percentages between two samples; false when no time passed.
  static bool CpuPercent(const CpuTimes& before, const CpuTimes& after, int64_t* busy, int64_t* idle);

 private:
  void Loop();

  Callback callback_;
  DWORD interval_ms_;
  std::mutex lifecycle_;  // Start/Stop
  std::atomic<bool> running_{false};
  OwnedThread thread_;
};

}  // namespace zarn
