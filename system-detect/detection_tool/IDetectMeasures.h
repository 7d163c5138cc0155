#pragma once
// The measuring side as the commands see it: load sampling, the detect
// report, the performance check, the process list and the clock.
//
// Threads: everything here is called on the command engine's worker, except
// StartSampling (the shell, once).
#include <windows.h>

#include <cstdint>
#include <vector>

#include "system-detect/detection_tool/DetectReport.h"

namespace zarn::detect {

class IDetectMeasures {
 public:
  // The performance check's intervals, in seconds: a shorter one would copy
  // samples in a tight loop, a longer one does not fit a thread's wait.
  static constexpr int64_t kMinPerfIntervalS = 1;
  static constexpr int64_t kMaxPerfIntervalS = (INFINITE - 1) / 1000;

  virtual ~IDetectMeasures() = default;
  virtual void StartSampling(DWORD period_ms) = 0;
  // Fills the report (the student flag does not change it); true.
  virtual bool Detect(bool student, DetectReport& report) = 0;
  // Intervals outside kMinPerfIntervalS..kMaxPerfIntervalS are taken as the nearer bound.
  virtual void StartPerfCheck(int64_t interval_s) = 0;
  // Averages since the start; 0 and 0 without one.
  virtual void StopPerfCheck(double& cpu_average, double& memory_average) = 0;
  virtual std::vector<ProcessRecord> ListProcesses() = 0;
  // Sets the local clock from milliseconds since 1970; false when it could not.
  virtual bool SetClockFromMillis(int64_t ms) = 0;
};

}  // namespace zarn::detect
