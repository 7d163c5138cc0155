/*
 * Hex text is decoded to bytes, then Rc4Crypt XORs them with a key stream built from a 25-byte
 * key. The one-argument Rc4Decipher takes the key from ConfiguredAppIdKey. Every failure returns
 * an empty string, and so does empty input, so callers cannot tell the two apart.
 */
#include "VideoEngine/Rc4Decipher.h"

#include <cstdint>
#include <cstring>

#include "VideoEngine/AppId.h"

namespace zarn {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool DecodeHex(const char* text, std::string& out) {
  size_t n = strlen(text);
  if (n % 2 != 0) return false;
  // out is sized before the digits are checked, so after a failure it holds a partial result,
  // which Rc4Decipher discards.
  out.resize(n / 2);
  for (size_t i = 0; i < n; i += 2) {
    int high = HexDigit(text[i]);
    int low = HexDigit(text[i + 1]);
    if (high < 0 || low < 0) return false;
    out[i / 2] = static_cast<char>(high << 4 | low);
  }
  return true;
}

}  // namespace

std::string Rc4Crypt(const std::string& data, const std::string& key) {
  if (key.size() != kAppIdKeyLength) return std::string();
  uint8_t s[256];
  uint8_t k[256];
  for (int x = 0; x < 256; ++x) {
    s[x] = static_cast<uint8_t>(x);
    // The key repeats over the 256-entry table: k[30] is key[5].
    k[x] = static_cast<uint8_t>(key[static_cast<size_t>(x) % kAppIdKeyLength]);
  }
  // The stored identifiers were made with K[j] (j before its update), not RC4's K[i].
  unsigned j = 0;
  for (unsigned i = 0; i < 256; ++i) {
    j = (j + k[j] + s[i]) & 0xff;
    uint8_t t = s[i];
    s[i] = s[j];
    s[j] = t;
  }
  std::string out(data);
  // a is raised before use, so the first byte takes s[1]; every byte also swaps two state entries,
  // so a byte's key stream value depends on its position.
  unsigned a = 0;
  unsigned b = 0;
  for (char& c : out) {
    a = (a + 1) & 0xff;
    b = (b + s[a]) & 0xff;
    uint8_t t = s[a];
    s[a] = s[b];
    s[b] = t;
    c = static_cast<char>(static_cast<uint8_t>(c) ^ s[(s[a] + s[b]) & 0xff]);
  }
  return out;
}

std::string Rc4Decipher(const char* hex_text, const std::string& key) {
  // The null check comes first because DecodeHex calls strlen on the text.
  if (!hex_text || key.size() != kAppIdKeyLength) return std::string();
  std::string bytes;
  if (!DecodeHex(hex_text, bytes)) return std::string();
  return Rc4Crypt(bytes, key);
}

std::string Rc4Decipher(const char* hex_text) { return Rc4Decipher(hex_text, ConfiguredAppIdKey()); }

}  // namespace zarn
