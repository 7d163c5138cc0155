#include "system-detect/detection_tool/CSnapInfo.h"

#include "system-detect/detection_tool/DetectAnswers.h"
#include "system-detect/detection_tool/RequestReading.h"
#include "zarn-utils-tool-win-c/TextTools.h"

namespace zarn::detect {

CSnapInfo::CSnapInfo() : IMessageBase("snap") {}

bool CSnapInfo::Parse(const nlohmann::json& request) {
  if (!Has(request, "role") || !Has(request, "title")) return false;
  request_.student = StudentFlag(request);
  request_.title = utils::Utf8ToWide(TextOf(request.at("title")));
  request_.time = IntOr(request, "time", 0);
  if (Has(request, "left")) request_.rect.left = static_cast<LONG>(IntOf(request.at("left")));
  if (Has(request, "top")) request_.rect.top = static_cast<LONG>(IntOf(request.at("top")));
  if (Has(request, "width")) {
    if (!Has(request, "left")) return false;
    request_.rect.right = static_cast<LONG>(request_.rect.left + IntOf(request.at("width")));
  }
  if (Has(request, "height")) {
    if (!Has(request, "top")) return false;
    request_.rect.bottom = static_cast<LONG>(request_.rect.top + IntOf(request.at("height")));
  }
  return true;
}

bool CSnapInfo::Execute() {
  const RECT& r = request_.rect;
  bool has_rect = r.left != 0 || r.top != 0 || r.right != 0 || r.bottom != 0;
  SnapTask snap;
  path_ = utils::WideToUtf8(snap.CaptureDesktop(request_, request_.student, has_rect ? &r : nullptr));
  return !path_.empty();
}

nlohmann::json CSnapInfo::GetResult() {
  nlohmann::json answer = BuildSnapAnswer(path_);
  answer["time"] = request_.time;
  return answer;
}

}  // namespace zarn::detect
