/*
 * Passes a level report straight through: Parse keeps the request, Execute does nothing, and the
 * result is that same request.
 */
#include "system-detect/detection_tool/CCallbackInfo.h"

namespace zarn::detect {

CCallbackInfo::CCallbackInfo() : IMessageBase("callback") {}

bool CCallbackInfo::Parse(const nlohmann::json& request) {
  request_ = request;
  return true;
}

bool CCallbackInfo::Execute() { return true; }

nlohmann::json CCallbackInfo::GetResult() { return request_; }

}  // namespace zarn::detect
