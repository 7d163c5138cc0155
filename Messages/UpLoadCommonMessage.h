#pragma once
#include "Messages/UpLoadMessage.h"

// The functions common to all engines, announced at start ("commonFunctions").
class UpLoadCommonMessage : public UpLoadMessage {
 public:
  UpLoadCommonMessage();
  ~UpLoadCommonMessage() override;
};
