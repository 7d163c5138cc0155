#pragma once
// "checkfeature": what this program can do; needs no request.
#include <cstdint>
#include <string>

#include "system-detect/detection_tool/IMessageBase.h"

namespace zarn::detect {

class CCheckFeatureInfo : public IMessageBase {
 public:
  CCheckFeatureInfo();
  bool Parse(const nlohmann::json& request) override;
  bool Execute() override;
  nlohmann::json GetResult() override;
};

}  // namespace zarn::detect
