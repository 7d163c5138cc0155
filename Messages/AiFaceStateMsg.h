#pragma once
#include <cstdint>
#include <string>

#include "Util/IMessage.h"

// The face-recognition plug-in started or stopped ("AiFaceState").
class AiFaceStateMsg : public QMessage {
 public:
  AiFaceStateMsg();
  ~AiFaceStateMsg() override;
  std::string toJson() override;

  bool state = true;  // serialised as "start" / "stop"
  uint32_t errCode = 0;
  std::string reason;
};
