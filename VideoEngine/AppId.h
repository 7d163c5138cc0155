#pragma once
// The application identifiers the engines hand to their SDKs.
// They are deployment settings, baked in at configure time (CMake cache options
// ZARN_APPID_KEY, ZARN_AGORA_APPID_ENC, ZARN_ANYCHAT_GUID_ENC, ZARN_TERN_APPID_ENC) and stored only
// in their enciphered form; engines decipher them just before the SDK call.
#include <cstddef>
#include <string>

namespace zarn {

enum class StoredAppId {
  kAgoraAppId,   // 64 hexadecimal digits -> 32 characters
  kAnyChatGuid,  // 72 hexadecimal digits -> a 36-character GUID text
  kTernAppId,    // 20 hexadecimal digits -> 10 letters and digits
};

// The key the stored identifiers were enciphered with; empty when not configured.
std::string ConfiguredAppIdKey();

// The deciphered identifier. When it is not configured or does not decipher,
// the reason is logged at ERROR and the result is empty.
std::string LoadAppId(StoredAppId which);

// The check behind LoadAppId, on given values: what names the identifier in the
// log, option the setting that holds it, plain_length the expected length.
std::string DecipherAppId(const std::string& what, const std::string& option, const std::string& stored,
                          const std::string& key, size_t plain_length);

}  // namespace zarn
