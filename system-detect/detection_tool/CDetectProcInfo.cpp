#include "system-detect/detection_tool/CDetectProcInfo.h"

#include <stdexcept>

#include "system-detect/detection_tool/DetectServices.h"
#include "system-detect/detection_tool/RequestReading.h"

namespace zarn::detect {

CDetectProcInfo::CDetectProcInfo() : IMessageBase("detectProcesses") {}

bool CDetectProcInfo::Parse(const nlohmann::json& request) {
  if (!request.is_object() || !request.contains("time")) throw std::invalid_argument("no time");
  time_ = IntOf(request.at("time"));
  return true;
}

bool CDetectProcInfo::Execute() {
  for (const ProcessRecord& p : DetectServices::Measures().ListProcesses()) {
    result_["process"].push_back(
        {{"ProcName", p.name}, {"PID", p.pid}, {"ProcPath", p.path}, {"CPUUsage", p.cpu}, {"MemoryUsage", p.memory}});
  }
  return true;
}

nlohmann::json CDetectProcInfo::GetResult() { return result_; }

}  // namespace zarn::detect
