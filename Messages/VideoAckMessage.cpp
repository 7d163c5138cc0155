/*
 * Serialises an operation result. status is written as 201 and elapsed as 0 unless the caller
 * changes them. The "decription" key matches the field name exactly.
 */
#include "Messages/VideoAckMessage.h"

#include "Messages/MessageJson.h"

using namespace zarn::messages;

VideoAckMessage::VideoAckMessage(std::string engine_word) : QMessage("VideoAck"), engine(std::move(engine_word)) {}
VideoAckMessage::~VideoAckMessage() = default;

std::string VideoAckMessage::toJson() {
  nlohmann::json j;
  j["messageType"] = Text(messageType);
  j["status"] = status;
  j["decription"] = Text(decription);
  j["engine"] = Text(engine);
  j["userId"] = Text(userId);
  j["elapsed"] = elapsed;
  j["unique"] = UniqueSeconds();
  return Finish(j);
}
