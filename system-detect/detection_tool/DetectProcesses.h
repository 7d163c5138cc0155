#pragma once
// The process list of "detectProcesses": name, id, path and share of the
// physical memory of every process. Processes are opened with the least
// rights that answer these questions; no privilege is enabled.
//
// Threads: the command engine's worker.
#include <vector>

#include "system-detect/detection_tool/DetectReport.h"

namespace zarn::detect {

class DetectProcesses {
 public:
  DetectProcesses();
  std::vector<ProcessRecord> ListProcesses() const;
  // Working set * 100 / total physical memory, truncated; 0 when the total is unknown.
  static int32_t MemoryPercent(double working_set, double total_physical);

 private:
  double total_physical_ = 0;
};

}  // namespace zarn::detect
