#pragma once
#include <cstdint>
#include <string>

#include "Util/IMessage.h"

// Result of an engine or view operation ("VideoAck").
class VideoAckMessage : public QMessage {
 public:
  explicit VideoAckMessage(std::string engine_word);
  ~VideoAckMessage() override;
  std::string toJson() override;

  uint32_t status = 201;
  std::string decription;
  std::string engine;
  std::string userId;
  uint32_t elapsed = 0;
};
