#include "VideoEngine/AppId.h"

#include "Util/LogLine.h"
#include "VideoEngine/AppIdConfig.h"
#include "VideoEngine/Rc4Decipher.h"

namespace zarn {

std::string ConfiguredAppIdKey() { return ZARN_APPID_KEY; }

std::string LoadAppId(StoredAppId which) {
  switch (which) {
    case StoredAppId::kAgoraAppId:
      return DecipherAppId("agora app id", "ZARN_AGORA_APPID_ENC", ZARN_AGORA_APPID_ENC, ConfiguredAppIdKey(), 32);
    case StoredAppId::kAnyChatGuid:
      return DecipherAppId("anychat guid", "ZARN_ANYCHAT_GUID_ENC", ZARN_ANYCHAT_GUID_ENC, ConfiguredAppIdKey(), 36);
    case StoredAppId::kTernAppId:
      return DecipherAppId("tern app id", "ZARN_TERN_APPID_ENC", ZARN_TERN_APPID_ENC, ConfiguredAppIdKey(), 10);
  }
  return std::string();
}

// Neither the key nor the identifier goes into the log.
std::string DecipherAppId(const std::string& what, const std::string& option, const std::string& stored,
                          const std::string& key, size_t plain_length) {
  if (stored.empty()) {
    ZARN_LOG(LogLevel::Error) << "rtcinfo    " << what << " is not configured (" << option << ")";
    return std::string();
  }
  if (key.size() != kAppIdKeyLength) {
    ZARN_LOG(LogLevel::Error) << "rtcinfo    " << what << " cannot be deciphered: the key (ZARN_APPID_KEY) is "
                              << (key.empty() ? std::string("not configured")
                                              : "not " + std::to_string(kAppIdKeyLength) + " characters long");
    return std::string();
  }
  std::string plain = Rc4Decipher(stored.c_str(), key);
  if (plain.empty()) {
    ZARN_LOG(LogLevel::Error) << "rtcinfo    " << what << " (" << option << ") is not hexadecimal text of whole bytes";
    return std::string();
  }
  for (char c : plain) {
    if (c < 0x20 || c > 0x7e) {
      ZARN_LOG(LogLevel::Error) << "rtcinfo    " << what << " (" << option
                                << ") does not decipher to text with the key (ZARN_APPID_KEY)";
      return std::string();
    }
  }
  if (plain.size() != plain_length)
    ZARN_LOG(LogLevel::Warn) << "rtcinfo    " << what << " (" << option << ") has " << plain.size()
                             << " characters, expected " << plain_length;
  return plain;
}

}  // namespace zarn
