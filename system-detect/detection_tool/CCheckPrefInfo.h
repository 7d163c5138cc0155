#pragma once
// "checkperf": starts (action 0) or stops the CPU and memory averaging. A start
// whose interval lies outside 1 s .. the longest wait is refused.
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
  static constexpr int64_t kStart = 0;
  static constexpr int64_t kDefaultIntervalS = 300;

  int64_t action_ = 0;
  int64_t interval_ = kDefaultIntervalS;
  nlohmann::json result_;
};

}  // namespace zarn::detect
