#pragma once
// Stand-in measuring side until load sampling, system information, the speed
// test and the clock are built: the report holds zeros and empty texts but
// the logs archive is real; the performance check averages 0; no process is
// listed; the clock is not set (false).
#include "system-detect/detection_tool/IDetectMeasures.h"

namespace zarn::detect {

class InterimDetectMeasures : public IDetectMeasures {
 public:
  void StartSampling(DWORD) override {}
  bool Detect(bool student, DetectReport& report) override;
  void StartPerfCheck(int64_t) override {}
  void StopPerfCheck(double& cpu_average, double& memory_average) override;
  std::vector<ProcessRecord> ListProcesses() override { return {}; }
  bool SetClockFromMillis(int64_t) override { return false; }
};

}  // namespace zarn::detect
