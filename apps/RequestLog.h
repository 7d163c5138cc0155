#pragma once
// Requests are logged whole ("msg:" lines); secrets in them must not reach the log.
#include <string>

#include <nlohmann/json.hpp>

#include "ServiceUtil/MessageContent.h"

namespace zarn {

// The value of every member named "key", "sign", "timeStamp" or "param", at
// any depth, replaced by "***".
void MaskSecrets(nlohmann::json& value);
// The same on a JSON text; a text that is not JSON comes back unchanged.
std::string MaskSecretsText(const std::string& json_text);
// The "msg:" line every host-command handler writes before acting: the
// sender's service name and the request, secrets masked.
void LogRequest(const MessageContent& m);

}  // namespace zarn
