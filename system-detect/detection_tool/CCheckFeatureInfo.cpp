/*
 * Answers "checkfeature" with a fixed list naming only "devicedetect"; the request is ignored and
 * every step succeeds.
 */
#include "system-detect/detection_tool/CCheckFeatureInfo.h"

namespace zarn::detect {

CCheckFeatureInfo::CCheckFeatureInfo() : IMessageBase("checkfeature") {}

bool CCheckFeatureInfo::Parse(const nlohmann::json&) { return true; }

bool CCheckFeatureInfo::Execute() { return true; }

nlohmann::json CCheckFeatureInfo::GetResult() { return {{"feature", {"devicedetect"}}}; }

}  // namespace zarn::detect
