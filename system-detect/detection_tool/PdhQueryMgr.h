#pragma once
// The performance counters of the load sampler: CPU load and the bytes per
// second received and sent by the physical (PCI) network adapters.
//
// Threads: Init and Sample run on the sampler thread only.
#include <windows.h>

#include <pdh.h>

#include <map>
#include <string>
#include <vector>

namespace zarn::detect {

struct LoadSample {
  double cpu = 0;
  double received = 0;  // bytes per second
  double sent = 0;
  int64_t time_ms = 0;  // since 1970
  double memory = 0;    // percent
};

class PdhQueryMgr {
 public:
  enum CounterKind : int { kCpuTotal = 0, kCpuInformation = 1, kReceived = 2, kSent = 3 };

  PdhQueryMgr() = default;
  virtual ~PdhQueryMgr();
  PdhQueryMgr(const PdhQueryMgr&) = delete;
  PdhQueryMgr& operator=(const PdhQueryMgr&) = delete;

  // Opens the query and adds the counters; once (later calls answer true).
  bool Init();
  // CPU and network values (memory is not a counter here); zeros while not initialised.
  LoadSample Sample();

  // The counter instance of an adapter: its description with the first "#" made "_".
  static std::string InstanceName(const std::string& description);

 private:
  struct Counter {
    std::string path;
    PDH_HCOUNTER handle = nullptr;
  };
  void Add(CounterKind kind, const std::string& path);
  static std::vector<std::string> PhysicalAdapterInstances();

  bool initialised_ = false;
  PDH_HQUERY query_ = nullptr;
  std::map<int, std::vector<Counter>> counters_;
};

// (total - available) * 100 / total physical memory; 0 when unknown.
double MemoryLoadPercent();

}  // namespace zarn::detect
