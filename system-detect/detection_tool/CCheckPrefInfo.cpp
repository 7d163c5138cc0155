#include "system-detect/detection_tool/CCheckPrefInfo.h"

#include <cmath>

#include "system-detect/detection_tool/DetectServices.h"
#include "system-detect/detection_tool/RequestReading.h"

namespace zarn::detect {
namespace {

nlohmann::json Number(double value) { return std::isfinite(value) ? nlohmann::json(value) : nlohmann::json(); }

}  // namespace

CCheckPrefInfo::CCheckPrefInfo() : IMessageBase("checkperf") {}

bool CCheckPrefInfo::Parse(const nlohmann::json& request) {
  if (!Has(request, "action")) return false;
  action_ = IntOf(request.at("action"));
  interval_ = IntOr(request, "interval", 300);
  return true;
}

bool CCheckPrefInfo::Execute() {
  IDetectMeasures& measures = DetectServices::Measures();
  if (action_ == 0) {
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
