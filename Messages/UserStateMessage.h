/*
 * Declares the user-state answer; engine is given at construction, roomId and userId are filled
 * afterwards.
 */
#pragma once
#include <string>

#include "Util/IMessage.h"

// Answer to "queryUserState" ("userStateAck").
class UserStateMessage : public QMessage {
 public:
  explicit UserStateMessage(std::string engine_word);
  ~UserStateMessage() override;
  std::string toJson() override;

  std::string engine;
  std::string roomId;
  std::string userId;
};
