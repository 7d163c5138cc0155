#include "apps/RequestLog.h"

#include "ServiceUtil/JsonReaders.h"
#include "Util/LogLine.h"

namespace zarn {

void MaskSecrets(nlohmann::json& value) {
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      const std::string& k = it.key();
      if (k == "key" || k == "sign" || k == "timeStamp" || k == "param")
        it.value() = "***";
      else
        MaskSecrets(it.value());
    }
  } else if (value.is_array()) {
    for (auto& element : value) MaskSecrets(element);
  }
}

std::string MaskSecretsText(const std::string& json_text) {
  nlohmann::json parsed = nlohmann::json::parse(json_text, nullptr, false);
  if (parsed.is_discarded()) return json_text;
  MaskSecrets(parsed);
  return CompactJson(parsed);
}

void LogRequest(const MessageContent& m) {
  ZARN_LOG(LogLevel::Info) << "msg:" << m.sender << " " << MaskSecretsText(m.raw);
}

}  // namespace zarn
