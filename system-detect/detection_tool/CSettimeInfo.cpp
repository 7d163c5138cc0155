#include "system-detect/detection_tool/CSettimeInfo.h"

#include "system-detect/detection_tool/DetectServices.h"
#include "system-detect/detection_tool/RequestReading.h"

namespace zarn::detect {

CSettimeInfo::CSettimeInfo() : IMessageBase("setTime") {}

bool CSettimeInfo::Parse(const nlohmann::json& request) {
  if (!Has(request, "local_time")) return false;
  local_time_ = IntOf(request.at("local_time"));
  return true;
}

bool CSettimeInfo::Execute() { return DetectServices::Measures().SetClockFromMillis(local_time_); }

nlohmann::json CSettimeInfo::GetResult() { return {{"time", local_time_}}; }

}  // namespace zarn::detect
