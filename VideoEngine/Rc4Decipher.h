#pragma once
// Turns a stored application identifier (hexadecimal text of the identifier
// enciphered with an RC4-style stream cipher) back into the identifier. The key
// schedule differs from RC4's: it adds K[j] where RC4 adds K[i]. Enciphering and
// deciphering are the same XOR, so Rc4Crypt makes the stored form too.
//
// Each call builds its own state: calls may run on any threads at once.
#include <cstddef>
#include <string>

namespace zarn {

constexpr size_t kAppIdKeyLength = 25;

// The key stream XORed over data; empty when the key is not kAppIdKeyLength long.
std::string Rc4Crypt(const std::string& data, const std::string& key);
// Deciphers hexadecimal text (either letter case) with the key. Empty for an odd
// length, a non-hexadecimal character, a null text or a key of the wrong length.
std::string Rc4Decipher(const char* hex_text, const std::string& key);
// The same with the deployment's key (empty when none was configured).
std::string Rc4Decipher(const char* hex_text);

}  // namespace zarn
