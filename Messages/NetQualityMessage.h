/*
 * Declares the network-quality message; engine and user are fixed at construction, and the numeric
 * fields start at zero until the caller sets them.
 */
#pragma once
#include <cstdint>
#include <string>

#include "Util/IMessage.h"

// One network-quality sample of one user ("netQuality").
class NetQualityMessage : public QMessage {
 public:
  // The engine comes first and the user id second.
  NetQualityMessage(std::string engine_word, std::string user_id);
  ~NetQualityMessage() override;
  std::string toJson() override;

  int32_t audioDelay = 0;
  int32_t audiolostRate = 0;
  int32_t videoDelay = 0;
  int32_t videoLostRate = 0;
  int32_t netQuality = 0;
  int32_t txQuality = 0;
  int32_t rxQuality = 0;
  uint64_t timestamps = 0;
  bool bCarton = false;
  std::string userId;
  std::string engine;
  std::string lessonId;
};
