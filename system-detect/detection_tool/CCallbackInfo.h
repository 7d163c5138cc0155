#pragma once
// "callback": a level report of the device tester, handed on to the host as it is.
#include <cstdint>
#include <string>

#include "system-detect/detection_tool/IMessageBase.h"

namespace zarn::detect {

class CCallbackInfo : public IMessageBase {
 public:
  CCallbackInfo();
  bool Parse(const nlohmann::json& request) override;
  bool Execute() override;
  nlohmann::json GetResult() override;

 private:
  nlohmann::json request_;
};

}  // namespace zarn::detect
