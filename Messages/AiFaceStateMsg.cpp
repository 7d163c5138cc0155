#include "Messages/AiFaceStateMsg.h"

#include "Messages/MessageJson.h"

using namespace zarn::messages;

AiFaceStateMsg::AiFaceStateMsg() : QMessage("AiFaceState") {}
AiFaceStateMsg::~AiFaceStateMsg() = default;

std::string AiFaceStateMsg::toJson() {
  nlohmann::json j;
  j["messageType"] = Text(messageType);
  j["state"] = state ? "start" : "stop";
  j["errCode"] = errCode;
  j["reason"] = Text(reason);
  j["unique"] = UniqueSeconds();
  return Finish(j);
}
