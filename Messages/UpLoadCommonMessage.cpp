/*
 * Changes only the message type; engines, functions and toJson are inherited.
 */
#include "Messages/UpLoadCommonMessage.h"

UpLoadCommonMessage::UpLoadCommonMessage() : UpLoadMessage("commonFunctions") {}
UpLoadCommonMessage::~UpLoadCommonMessage() = default;
