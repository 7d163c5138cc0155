/*
 * Serialises one face-recognition result into compact ANSI JSON. The -444 "not measured" defaults
 * are written unchanged, and focus is widened to double. "unique" is whole seconds times 1000.
 */
#include "Messages/AiRetMessage.h"

#include "Messages/MessageJson.h"

using namespace zarn::messages;

AiRetMessage::AiRetMessage() : QMessage("AiFace") {}
AiRetMessage::~AiRetMessage() = default;

std::string AiRetMessage::toJson() {
  nlohmann::json j;
  j["messageType"] = Text(messageType);
  j["minSendTime"] = Text(minSendTime);
  j["maxSendTime"] = Text(maxSendTime);
  j["faceCount"] = faceCount;
  j["distance"] = distance;
  j["emotion"] = emotion;
  j["focus"] = static_cast<double>(focus);
  j["unique"] = UniqueSeconds();
  return Finish(j);
}
