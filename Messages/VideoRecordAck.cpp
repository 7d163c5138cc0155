/*
 * Serialises one highlight recording's state. The flags, four counters and three 64-bit times go
 * out as numbers, and the five texts go through Text. Every field is written even when left at its
 * default.
 */
#include "Messages/VideoRecordAck.h"

#include "Messages/MessageJson.h"

using namespace zarn::messages;

VideoRecordAck::VideoRecordAck() : QMessage("videoRecordAck") {}
VideoRecordAck::~VideoRecordAck() = default;

std::string VideoRecordAck::toJson() {
  nlohmann::json j;
  j["messageType"] = Text(messageType);
  j["isUploaded"] = isUploaded;
  j["isAiTrigger"] = isAiTrigger;
  j["recordNum"] = recordNum;
  j["vfs"] = vfs;
  j["status"] = status;
  j["targetDuration"] = targetDuration;
  j["startTime"] = startTime;
  j["stopTimes"] = stopTimes;
  j["updateTime"] = updateTime;
  j["reason"] = Text(reason);
  j["file"] = Text(file);
  j["engine"] = Text(engine);
  j["lessonId"] = Text(lessonId);
  j["image"] = Text(image);
  j["unique"] = UniqueSeconds();
  return Finish(j);
}
