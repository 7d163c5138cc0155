#pragma once
// Signed requests of the object-storage service: every request carries
//   Authorization: OSS <key id>:<base64 HMAC-SHA1(secret, string to sign)>
// with the string to sign
//   VERB \n Content-MD5 \n Content-Type \n Date \n <x-oss- headers> <resource>
// where the resource is "/" + bucket + "/" + key, followed by the
// sub-resources of the query ("?partNumber=1&uploadId=x", sorted by name).
//
// Digests and base64 come from APR-util. Pure functions; any thread.
#include <cstddef>
#include <map>
#include <string>

namespace zarn::utils {

class StoreRequestSigner {
 public:
  // Sub-resources by name; an empty value is written without "=".
  using SubResources = std::map<std::string, std::string>;

  // "?a=1&b" of the sub-resources, or empty.
  static std::string Query(const SubResources& sub);
  static std::string Resource(const std::string& bucket, const std::string& key, const SubResources& sub);
  static std::string StringToSign(const std::string& verb, const std::string& content_md5,
                                  const std::string& content_type, const std::string& date,
                                  const std::string& resource);
  // "OSS <id>:<signature>"; empty when the digest cannot be computed.
  static std::string Authorization(const std::string& key_id, const std::string& key_secret,
                                   const std::string& string_to_sign);
  // Base64 of the MD5 of the bytes (the Content-MD5 header).
  static std::string ContentMd5(const void* bytes, size_t length);
  // The current time as "Sun, 06 Nov 1994 08:49:37 GMT".
  static std::string HttpDate();

  // Empty when APR could not start.
  static std::string Base64(const unsigned char* bytes, size_t length);
  // Raw digests; false when APR could not start.
  static bool HmacSha1(const std::string& key, const std::string& data, unsigned char out[20]);
  static bool Md5(const void* bytes, size_t length, unsigned char out[16]);
};

}  // namespace zarn::utils
