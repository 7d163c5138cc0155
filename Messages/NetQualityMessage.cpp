/*
 * Serialises one network-quality sample. The numbers are written as set, and userId, engine and
 * lessonId go through Text. "unique" is whole seconds times 1000.
 */
#include "Messages/NetQualityMessage.h"

#include "Messages/MessageJson.h"

using namespace zarn::messages;

// The engine word comes first and the user id second; swapping the arguments compiles and silently
// exchanges the two fields.
NetQualityMessage::NetQualityMessage(std::string engine_word, std::string user_id)
    : QMessage("netQuality"), userId(std::move(user_id)), engine(std::move(engine_word)) {}
NetQualityMessage::~NetQualityMessage() = default;

std::string NetQualityMessage::toJson() {
  nlohmann::json j;
  j["messageType"] = Text(messageType);
  j["audioDelay"] = audioDelay;
  j["audiolostRate"] = audiolostRate;
  j["videoDelay"] = videoDelay;
  j["videoLostRate"] = videoLostRate;
  j["netQuality"] = netQuality;
  j["txQuality"] = txQuality;
  j["rxQuality"] = rxQuality;
  j["timestamps"] = timestamps;
  j["bCarton"] = bCarton;
  j["userId"] = Text(userId);
  j["engine"] = Text(engine);
  // lessonId is never set here, so it is written as an empty text unless the caller fills it
  // before toJson.
  j["lessonId"] = Text(lessonId);
  j["unique"] = UniqueSeconds();
  return Finish(j);
}
