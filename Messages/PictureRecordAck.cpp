/*
 * Serialises a saved-picture acknowledgement: the flag is written as a boolean, and each text goes
 * through Text so that Finish sees one ANSI encoding.
 */
#include "Messages/PictureRecordAck.h"

#include "Messages/MessageJson.h"

using namespace zarn::messages;

PictureRecordAck::PictureRecordAck() : QMessage("pictureRecordAck") {}
PictureRecordAck::~PictureRecordAck() = default;

std::string PictureRecordAck::toJson() {
  nlohmann::json j;
  j["messageType"] = Text(messageType);
  j["isFeman"] = isFeman;
  j["userId"] = Text(userId);
  j["lessonId"] = Text(lessonId);
  j["file"] = Text(file);
  j["engine"] = Text(engine);
  j["unique"] = UniqueMilliseconds();
  return Finish(j);
}
