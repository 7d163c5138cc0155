/*
 * Declares the recording-state message; every number starts at zero and every text empty, and the
 * caller fills them before toJson.
 */
#pragma once
#include <cstdint>
#include <string>

#include "Util/IMessage.h"

// State of one highlight recording ("videoRecordAck").
class VideoRecordAck : public QMessage {
 public:
  VideoRecordAck();
  ~VideoRecordAck() override;
  std::string toJson() override;

  bool isUploaded = false;
  bool isAiTrigger = false;
  uint32_t recordNum = 0;
  uint32_t vfs = 0;
  uint32_t status = 0;
  uint32_t targetDuration = 0;
  // The three times are written as unsigned 64-bit numbers without any conversion.
  uint64_t startTime = 0;
  uint64_t stopTimes = 0;
  uint64_t updateTime = 0;
  std::string reason;
  std::string file;
  std::string engine;
  std::string lessonId;
  std::string image;
};
