#pragma once
// "detectProcesses": the running processes.
#include <cstdint>
#include <string>

#include "system-detect/detection_tool/IMessageBase.h"

namespace zarn::detect {

class CDetectProcInfo : public IMessageBase {
 public:
  CDetectProcInfo();
  bool Parse(const nlohmann::json& request) override;
  bool Execute() override;
  nlohmann::json GetResult() override;

 private:
  int64_t time_ = 0;
  nlohmann::json result_;
};

}  // namespace zarn::detect
