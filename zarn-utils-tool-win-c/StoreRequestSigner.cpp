#include "zarn-utils-tool-win-c/StoreRequestSigner.h"

#include <windows.h>

#include <bcrypt.h>

#include <cstdio>
#include <ctime>

namespace zarn::utils {
namespace {

// One CNG hash run; the algorithm provider and the hash object are closed on every path.
bool Digest(LPCWSTR algorithm, bool hmac, const std::string& key, const void* bytes, size_t length, unsigned char* out,
            ULONG out_length) {
  BCRYPT_ALG_HANDLE provider = nullptr;
  if (BCryptOpenAlgorithmProvider(&provider, algorithm, nullptr, hmac ? BCRYPT_ALG_HANDLE_HMAC_FLAG : 0) < 0)
    return false;
  struct ProviderCloser {
    BCRYPT_ALG_HANDLE h;
    ~ProviderCloser() { BCryptCloseAlgorithmProvider(h, 0); }
  } provider_closer{provider};
  BCRYPT_HASH_HANDLE hash = nullptr;
  // CNG wants a key pointer even for an empty key.
  static UCHAR no_key = 0;
  PUCHAR secret = hmac && !key.empty() ? reinterpret_cast<PUCHAR>(const_cast<char*>(key.data())) : &no_key;
  if (BCryptCreateHash(provider, &hash, nullptr, 0, hmac ? secret : nullptr, hmac ? static_cast<ULONG>(key.size()) : 0,
                       0) < 0)
    return false;
  struct HashCloser {
    BCRYPT_HASH_HANDLE h;
    ~HashCloser() { BCryptDestroyHash(h); }
  } hash_closer{hash};
  if (length > 0 &&
      BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<void*>(bytes)), static_cast<ULONG>(length), 0) < 0)
    return false;
  return BCryptFinishHash(hash, out, out_length, 0) >= 0;
}

}  // namespace

std::string StoreRequestSigner::Query(const SubResources& sub) {
  std::string query;
  char separator = '?';
  for (const auto& [name, value] : sub) {
    query += separator;
    query += name;
    if (!value.empty()) query += "=" + value;
    separator = '&';
  }
  return query;
}

std::string StoreRequestSigner::Resource(const std::string& bucket, const std::string& key, const SubResources& sub) {
  return "/" + bucket + "/" + key + Query(sub);
}

std::string StoreRequestSigner::StringToSign(const std::string& verb, const std::string& content_md5,
                                             const std::string& content_type, const std::string& date,
                                             const std::string& resource) {
  return verb + "\n" + content_md5 + "\n" + content_type + "\n" + date + "\n" + resource;
}

std::string StoreRequestSigner::Authorization(const std::string& key_id, const std::string& key_secret,
                                              const std::string& string_to_sign) {
  unsigned char mac[20];
  if (!HmacSha1(key_secret, string_to_sign, mac)) return std::string();
  return "OSS " + key_id + ":" + Base64(mac, sizeof(mac));
}

std::string StoreRequestSigner::ContentMd5(const void* bytes, size_t length) {
  unsigned char md5[16];
  if (!Md5(bytes, length, md5)) return std::string();
  return Base64(md5, sizeof(md5));
}

std::string StoreRequestSigner::HttpDate() {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  SYSTEMTIME t;
  GetSystemTime(&t);
  char text[40];
  std::snprintf(text, sizeof(text), "%s, %02u %s %04u %02u:%02u:%02u GMT", kDays[t.wDayOfWeek % 7], t.wDay,
                kMonths[(t.wMonth + 11) % 12], t.wYear, t.wHour, t.wMinute, t.wSecond);
  return text;
}

std::string StoreRequestSigner::Base64(const unsigned char* bytes, size_t length) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((length + 2) / 3 * 4);
  for (size_t i = 0; i < length; i += 3) {
    unsigned v = bytes[i] << 16;
    if (i + 1 < length) v |= bytes[i + 1] << 8;
    if (i + 2 < length) v |= bytes[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < length ? kAlphabet[(v >> 6) & 63] : '=';
    out += i + 2 < length ? kAlphabet[v & 63] : '=';
  }
  return out;
}

bool StoreRequestSigner::HmacSha1(const std::string& key, const std::string& data, unsigned char out[20]) {
  return Digest(BCRYPT_SHA1_ALGORITHM, true, key, data.data(), data.size(), out, 20);
}

bool StoreRequestSigner::Md5(const void* bytes, size_t length, unsigned char out[16]) {
  return Digest(BCRYPT_MD5_ALGORITHM, false, std::string(), bytes, length, out, 16);
}

}  // namespace zarn::utils
