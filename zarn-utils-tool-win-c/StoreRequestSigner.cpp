/*
 * Builds the parts of a signed request. Query and Resource form the canonical resource, and
 * StringToSign joins verb, MD5, type, date and resource with newlines. Authorization then signs
 * that string with HmacSha1 and Base64. Every digest or encoding helper returns empty or false
 * when AprRuntime::Ready() is false, and Authorization passes that on as an empty value. No state
 * is kept between calls.
 */
#include "zarn-utils-tool-win-c/StoreRequestSigner.h"

#include <windows.h>

#include <apr_base64.h>
#include <apr_md5.h>
#include <apr_sha1.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "zarn-utils-tool-win-c/AprRuntime.h"

namespace zarn::utils {
namespace {

constexpr size_t kSha1BlockSize = 64;

// apr_sha1 takes its input in unsigned int pieces.
void Sha1Update(apr_sha1_ctx_t* context, const unsigned char* bytes, size_t length) {
  // A length of UINT_MAX + 10 goes in as two calls: UINT_MAX bytes, then 10.
  while (length > 0) {
    const unsigned int piece = length > UINT_MAX ? UINT_MAX : static_cast<unsigned int>(length);
    apr_sha1_update_binary(context, bytes, piece);
    bytes += piece;
    length -= piece;
  }
}

}  // namespace

// std::map iterates in name order, which gives the sorted sub-resources: {uploadId:x,
// partNumber:1} gives "?partNumber=1&uploadId=x", {uploads:""} gives "?uploads", and an empty map
// gives "".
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
  // An empty MD5 or type still keeps its newline, so a GET with neither signs
  // "GET\n\n\n<date>\n/<bucket>/<key>".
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
  // wDayOfWeek 0 is Sunday, as in kDays; wMonth runs 1..12, so (wMonth + 11) % 12 maps 1 to 0
  // (Jan) and 12 to 11 (Dec). GetSystemTime is UTC, hence GMT.
  std::snprintf(text, sizeof(text), "%s, %02u %s %04u %02u:%02u:%02u GMT", kDays[t.wDayOfWeek % 7], t.wDay,
                kMonths[(t.wMonth + 11) % 12], t.wYear, t.wHour, t.wMinute, t.wSecond);
  return text;
}

std::string StoreRequestSigner::Base64(const unsigned char* bytes, size_t length) {
  // apr_base64 counts in int, terminator included.
  if (length > static_cast<size_t>(INT_MAX / 4 * 3 - 3) || !AprRuntime::Ready()) return std::string();
  std::string out(static_cast<size_t>(apr_base64_encode_len(static_cast<int>(length))), '\0');
  const int written = apr_base64_encode_binary(&out[0], bytes, static_cast<int>(length));
  // written counts the terminating NUL: a 20-byte MAC gives encode_len 29 and written 29, resized
  // to 28 characters.
  out.resize(written > 0 ? static_cast<size_t>(written - 1) : 0);
  return out;
}

// RFC 2104 over SHA-1: H(K ^ opad, H(K ^ ipad, text)), a key longer than a block hashed first.
bool StoreRequestSigner::HmacSha1(const std::string& key, const std::string& data, unsigned char out[20]) {
  if (!AprRuntime::Ready()) return false;
  unsigned char block[kSha1BlockSize] = {};
  apr_sha1_ctx_t context;
  // A key over 64 bytes is replaced by its 20-byte SHA-1; any shorter key stays zero-padded to the
  // block by the {} above.
  if (key.size() > kSha1BlockSize) {
    apr_sha1_init(&context);
    Sha1Update(&context, reinterpret_cast<const unsigned char*>(key.data()), key.size());
    apr_sha1_final(block, &context);
  } else {
    std::memcpy(block, key.data(), key.size());
  }
  unsigned char pad[kSha1BlockSize];
  for (size_t i = 0; i < kSha1BlockSize; ++i) pad[i] = block[i] ^ 0x36;
  unsigned char inner[APR_SHA1_DIGESTSIZE];
  apr_sha1_init(&context);
  Sha1Update(&context, pad, sizeof(pad));
  Sha1Update(&context, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  apr_sha1_final(inner, &context);
  for (size_t i = 0; i < kSha1BlockSize; ++i) pad[i] = block[i] ^ 0x5c;
  apr_sha1_init(&context);
  Sha1Update(&context, pad, sizeof(pad));
  Sha1Update(&context, inner, sizeof(inner));
  apr_sha1_final(out, &context);
  return true;
}

bool StoreRequestSigner::Md5(const void* bytes, size_t length, unsigned char out[16]) {
  if (!AprRuntime::Ready()) return false;
  // With length 0, "" is passed, so an empty buffer given as null still yields the MD5 of empty
  // input.
  return apr_md5(out, length > 0 ? bytes : "", length) == APR_SUCCESS;
}

}  // namespace zarn::utils
