#include "system-detect/detection_tool/CDetectSnapInfo.h"

#include "system-detect/detection_tool/DetectAnswers.h"
#include "system-detect/detection_tool/DetectServices.h"
#include "system-detect/detection_tool/RequestReading.h"
#include "zarn-utils-tool-win-c/TextTools.h"

namespace zarn::detect {

CDetectSnapInfo::CDetectSnapInfo() : IMessageBase("detectSnap") {}

bool CDetectSnapInfo::Parse(const nlohmann::json& request) {
  if (!Has(request, "role") || !Has(request, "title")) return false;
  request_.student = StudentFlag(request);
  request_.title = utils::Utf8ToWide(TextOf(request.at("title")));
  request_.time = IntOr(request, "time", 0);
  return true;
}

bool CDetectSnapInfo::Execute() {
  DetectServices::Measures().Detect(request_.student, report_);
  SnapTask snap;
  path_ = utils::WideToUtf8(snap.CaptureDesktop(request_, request_.student, nullptr));
  return !path_.empty();
}

nlohmann::json CDetectSnapInfo::GetResult() {
  nlohmann::json snap = BuildSnapAnswer(path_);
  snap["time"] = request_.time;
  return {{"detectAck", DetectReportForSnap(report_, request_.time)}, {"snapAck", snap}};
}

}  // namespace zarn::detect
