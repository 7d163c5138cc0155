#pragma once
// "delFile": deletes a file (fileType 0) or a folder tree of the program's data.
#include <cstdint>
#include <string>

#include "system-detect/detection_tool/IMessageBase.h"

namespace zarn::detect {

class CDeleteFileInfo : public IMessageBase {
 public:
  CDeleteFileInfo();
  bool Parse(const nlohmann::json& request) override;
  bool Execute() override;
  nlohmann::json GetResult() override;

 private:
  std::string source_;  // UTF-8
  int64_t file_type_ = 0;
  int64_t unique_ = 0;
  nlohmann::json result_;
};

}  // namespace zarn::detect
