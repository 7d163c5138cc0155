#pragma once
// "detect": the computer's report; the web-app always names the role.
#include <cstdint>
#include <string>

#include "system-detect/detection_tool/DetectReport.h"
#include "system-detect/detection_tool/IMessageBase.h"

namespace zarn::detect {

class CDetectInfo : public IMessageBase {
 public:
  CDetectInfo();
  bool Parse(const nlohmann::json& request) override;
  bool Execute() override;
  nlohmann::json GetResult() override;

 private:
  bool student_ = true;
  int64_t time_ = 0;
  DetectReport report_;
};

}  // namespace zarn::detect
