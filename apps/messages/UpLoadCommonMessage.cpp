#include "apps/messages/UpLoadCommonMessage.h"

UpLoadCommonMessage::UpLoadCommonMessage() : UpLoadMessage("commonFunctions") {}
UpLoadCommonMessage::~UpLoadCommonMessage() = default;
