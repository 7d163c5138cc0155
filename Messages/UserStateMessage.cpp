/*
 * Serialises the answer to a user-state query. The engine is fixed at construction; roomId and
 * userId are written empty if never set.
 */
#include "Messages/UserStateMessage.h"

#include "Messages/MessageJson.h"

using namespace zarn::messages;

UserStateMessage::UserStateMessage(std::string engine_word)
    : QMessage("userStateAck"), engine(std::move(engine_word)) {}
UserStateMessage::~UserStateMessage() = default;

std::string UserStateMessage::toJson() {
  nlohmann::json j;
  j["messageType"] = Text(messageType);
  j["engine"] = Text(engine);
  j["roomId"] = Text(roomId);
  j["userId"] = Text(userId);
  j["unique"] = UniqueSeconds();
  return Finish(j);
}
