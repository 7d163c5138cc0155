#pragma once
// "detectSnap": the report and a JPEG of a whole window.
#include <cstdint>
#include <string>

#include "system-detect/detection_tool/DetectReport.h"
#include "system-detect/detection_tool/IMessageBase.h"
#include "system-detect/detection_tool/SnapTask.h"

namespace zarn::detect {

class CDetectSnapInfo : public IMessageBase {
 public:
  CDetectSnapInfo();
  bool Parse(const nlohmann::json& request) override;
  bool Execute() override;
  nlohmann::json GetResult() override;

 private:
  SnapRequest request_;
  std::string path_;  // UTF-8
  DetectReport report_;
};

}  // namespace zarn::detect
