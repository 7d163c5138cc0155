/*
 * Starts or stops the performance check. Parse reads the action and the interval, refusing a start
 * whose interval is outside the range the measures service allows. Execute calls that service and
 * builds the reply, adding CPU and memory figures on a stop.
 */
#include "system-detect/detection_tool/CCheckPrefInfo.h"

#include <cmath>

#include "system-detect/detection_tool/DetectServices.h"
#include "system-detect/detection_tool/RequestReading.h"
#include "zarn-utils-tool-win-c/FileLogging.h"

namespace zarn::detect {
namespace {

// JSON has no number for NaN or infinity, so such figures become null.
nlohmann::json Number(double value) { return std::isfinite(value) ? nlohmann::json(value) : nlohmann::json(); }

}  // namespace

CCheckPrefInfo::CCheckPrefInfo() : IMessageBase("checkperf") {}

bool CCheckPrefInfo::Parse(const nlohmann::json& request) {
  if (!Has(request, "action")) return false;
  action_ = IntOf(request.at("action"));
  // The interval falls back to the default when missing, and it is range-checked only for a start.
  interval_ = IntOr(request, "interval", kDefaultIntervalS);
  if (action_ == kStart &&
      (interval_ < IDetectMeasures::kMinPerfIntervalS || interval_ > IDetectMeasures::kMaxPerfIntervalS)) {
    ZLOG(Warn) << "checkperf refused, interval out of range: " << interval_ << " s";
    return false;
  }
  return true;
}

bool CCheckPrefInfo::Execute() {
  IDetectMeasures& measures = DetectServices::Measures();
  if (action_ == kStart) {
    measures.StartPerfCheck(interval_);
    result_ = {{"checkFlag", "start"}};
  } else {
    double cpu = 0, memory = 0;
    measures.StopPerfCheck(cpu, memory);
    result_ = {{"checkFlag", "stop"}, {"cpuValue", Number(cpu)}, {"memoryValue", Number(memory)}};
  }
  return true;
}

nlohmann::json CCheckPrefInfo::GetResult() { return result_; }

}  // namespace zarn::detect
