#pragma once
// The measuring side of the detection program: samples CPU load, network
// throughput and memory load once a period into a history of 60 samples,
// averages CPU and memory for "checkperf", and fills the detect report.
//
// Threads: the sampler thread runs SampleTick, the checkperf thread PerfTick;
// everything else runs on the command engine's worker. history_lock_ guards
// the history; perf_lock_ the checkperf list.
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Util/IThread.h"
#include "system-detect/detection_tool/IDetectMeasures.h"
#include "system-detect/detection_tool/NetSpeedTester.h"
#include "system-detect/detection_tool/PdhQueryMgr.h"
#include "system-detect/detection_tool/SystemInfo.h"

namespace zarn::detect {

class DetectMgr : public IDetectMeasures {
 public:
  static constexpr size_t kHistory = 60;
  enum Column : int { kCpu = 0, kReceived = 1, kSent = 2, kMemory = 3 };

  explicit DetectMgr(std::unique_ptr<NetSpeedTester> speed = nullptr);
  ~DetectMgr() override;

  void StartSampling(DWORD period_ms) override;
  bool Detect(bool student, DetectReport& report) override;
  void StartPerfCheck(int64_t interval_s) override;
  void StopPerfCheck(double& cpu_average, double& memory_average) override;
  std::vector<ProcessRecord> ListProcesses() override;
  bool SetClockFromMillis(int64_t ms) override;

  // Appends a sample, dropping the oldest beyond the capacity.
  void PushSample(const LoadSample& sample);
  // The newest sample's value (0 when empty), or the average over the history
  // (0 until it is full).
  double HistoryValue(Column column, bool newest);
  size_t HistorySize();
  // Copies taken since the performance check started.
  size_t PerfSampleCount();

  // The program that started this one; empty when unknown.
  static std::string FindParentProcessPath();
  static int32_t ParentDiskFreeGB(const std::string& parent_path);
  static std::string ReadParentVersion(const std::string& parent_path);

 private:
  static void CALLBACK SampleTick(UINT_PTR self);
  static void CALLBACK PerfTick(UINT_PTR self);
  static void DeleteIfExists(const std::string& path);

  PdhQueryMgr pdh_;  // sampler thread only
  SystemInfo system_;
  std::mutex history_lock_;
  std::deque<LoadSample> history_;
  std::mutex perf_lock_;
  std::vector<std::pair<double, double>> perf_;  // cpu, memory
  std::string upload_checkpoint_;
  std::string download_temp_;
  std::unique_ptr<NetSpeedTester> speed_;
  bool sampling_ = false;
  IThread sampler_{true};
  IThread perf_thread_{true};  // threads last: joined before what they use goes
};

}  // namespace zarn::detect
