#pragma once
#include <cstdint>
#include <string>

#include "Util/IMessage.h"

// One face-recognition result ("AiFace"); -444 marks a value not measured.
class AiRetMessage : public QMessage {
 public:
  AiRetMessage();
  ~AiRetMessage() override;
  std::string toJson() override;

  std::string minSendTime;
  std::string maxSendTime;
  int32_t faceCount = 0;
  int32_t distance = -444;
  int32_t emotion = -444;
  float focus = -444.444f;
};
