#include "system-detect/detection_tool/CDetectInfo.h"

#include "system-detect/detection_tool/DetectAnswers.h"
#include "system-detect/detection_tool/DetectServices.h"
#include "system-detect/detection_tool/RequestReading.h"

namespace zarn::detect {

CDetectInfo::CDetectInfo() : IMessageBase("detect") {}

bool CDetectInfo::Parse(const nlohmann::json& request) {
  // The web-app always says which role asks; the peer is known before Parse.
  if (peer_ == "zarn-webapp" && !Has(request, "role")) return false;
  time_ = IntOr(request, "time", 0);
  student_ = StudentFlag(request);
  return true;
}

bool CDetectInfo::Execute() {
  DetectServices::Measures().Detect(student_, report_);
  return true;
}

nlohmann::json CDetectInfo::GetResult() {
  if (peer_ == "zarn-webapp") return DetectReportForWebApp(report_, time_);
  return DetectReportForMaster(report_, time_);
}

}  // namespace zarn::detect
