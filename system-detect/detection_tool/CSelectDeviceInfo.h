#pragma once
// "selDevices": records the devices the user chose in the local store.
#include <cstdint>
#include <string>

#include "system-detect/detection_tool/IMessageBase.h"

namespace zarn::detect {

class CSelectDeviceInfo : public IMessageBase {
 public:
  CSelectDeviceInfo();
  bool Parse(const nlohmann::json& request) override;
  bool Execute() override;
  nlohmann::json GetResult() override;

 private:
  nlohmann::json request_;
  nlohmann::json result_;
};

}  // namespace zarn::detect
