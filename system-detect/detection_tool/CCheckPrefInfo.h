#pragma once
// "checkperf": starts (action 0) or stops the CPU and memory averaging.
#include <cstdint>
#include <string>

#include "system-detect/detection_tool/IMessageBase.h"

namespace zarn::detect {

class CCheckPrefInfo : public IMessageBase {
 public:
  CCheckPrefInfo();
  bool Parse(const nlohmann::json& request) override;
  bool Execute() override;
  nlohmann::json GetResult() override;

 private:
  int64_t action_ = 0;
  int64_t interval_ = 300;
  nlohmann::json result_;
};

}  // namespace zarn::detect
