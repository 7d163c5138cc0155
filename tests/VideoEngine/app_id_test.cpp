// The stored app identifiers: the cipher against pairs made outside this code
// with test keys, invalid input, and the checks and log lines engines rely on.
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <string>

#include <gtest/gtest.h>

#include "Util/LogWriter.h"
#include "VideoEngine/AppId.h"
#include "VideoEngine/Rc4Decipher.h"
#include "tests/support/TestPaths.h"

using zarn::DecipherAppId;
using zarn::Rc4Crypt;
using zarn::Rc4Decipher;

namespace {

// Test keys only; a deployment's key comes from its build settings.
const char kKey[] = "zarn-test-key-0123456789!";
// A second test key, also 25 characters long like kKey; the invalid-input cases show that a 5-,
// 26- or 0-character key gives an empty result, so both keys must keep this length.
const char kOtherKey[] = "Another 25-char test key~";

// Made with an independent implementation of the cipher's key schedule (K[j]).
struct KnownPair {
  const char* key;
  // The stored form, two digits per byte, so it is twice as long as plain; the third pair repeats
  // the first in upper case to show either case is read.
  const char* hex;
  const char* plain;
} const kPairs[] = {
    {kKey, "9a08ea326a3473855fbb58849001344be6cb4a843f6b7b0b62b5e933f76402b4", "0123456789abcdef0123456789abcdef"},
    {kKey, "925ae9676a6077d74ab75bd197486548efc955d63d3d7d116be8ba34a76653e2cb244bf9",
     "8c1f4a2e-5b7d-4e93-a6c0-1d2e3f405162"},
    {kKey, "9A08EA326A3473855FBB58849001344BE6CB4A843F6B7B0B62B5E933F76402B4", "0123456789abcdef0123456789abcdef"},
    {kOtherKey, "a6", "A"},
};

// Turns each byte into two lowercase digits, high half first: byte 0x5a gives 5 then 10, that is
// "5a". Reading through unsigned char keeps bytes of 0x80 and above from shifting to a negative
// index.
std::string ToHex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

// The program's log, read piece by piece.
class LogCapture {
 public:
  // Starts the program's log in a fresh temporary folder; "video-win-" is both the prefix given to
  // LogInit and the file that Take reads back.
  LogCapture() : dir_(zarn::test::Narrow(zarn::test::MakeTempDir(L"appid"))) {
    zarn::LogInit(dir_ + "video-win-", 6, zarn::kLogSinkFile);
  }
  ~LogCapture() {
    // The writer is shut down before the folder is removed, so nothing is still writing into the
    // tree being deleted.
    zarn::CLogWriter::GetInstance().shutdown();
    zarn::test::RemoveTree(zarn::test::Widen(dir_));
  }
  // What was logged since the last call.
  std::string Take() {
    // Flushes first so that lines queued by the code under test are in the file before it is read.
    zarn::CLogWriter::GetInstance().Flush(5000);
    std::string all = zarn::test::ReadFileBytes(zarn::test::Widen(dir_ + "video-win-"));
    // std::min keeps substr from throwing std::out_of_range if the file is ever shorter than what
    // was already handed out.
    std::string fresh = all.substr(std::min(seen_, all.size()));
    seen_ = all.size();
    return fresh;
  }

 private:
  std::string dir_;
  // Bytes of the log file already returned by earlier calls.
  size_t seen_ = 0;
};

}  // namespace

TEST(AppIdDecipher, KnownPairsDecipherAndEncipher) {
  for (const KnownPair& p : kPairs) {
    SCOPED_TRACE(p.hex);
    EXPECT_EQ(Rc4Decipher(p.hex, p.key), p.plain);
    std::string lower = p.hex;
    for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    // Enciphering is checked against the lowercased digits because ToHex always writes lowercase,
    // so the upper-case pair must match as well.
    EXPECT_EQ(ToHex(Rc4Crypt(p.plain, p.key)), lower);
  }
}

TEST(AppIdDecipher, RoundTripOfEveryByteValue) {
  std::string all;
  // 512 bytes: every value from 0 to 255, twice over, through i & 0xff.
  for (int i = 0; i < 512; ++i) all += static_cast<char>(i & 0xff);
  std::string stored = ToHex(Rc4Crypt(all, kKey));
  EXPECT_NE(stored, ToHex(all));
  EXPECT_EQ(Rc4Decipher(stored.c_str(), kKey), all);
  // Each call starts afresh.
  EXPECT_EQ(Rc4Decipher(stored.c_str(), kKey), all);
  // A different key of the valid length gives back different bytes, not the original text.
  EXPECT_NE(Rc4Decipher(stored.c_str(), kOtherKey), all);
}

TEST(AppIdDecipher, InvalidInputGivesAnEmptyResult) {
  // The first 63 digits of a valid pair: an odd count cannot be split into whole bytes.
  const std::string hex63(kPairs[0].hex, 63);
  struct Case {
    const char* what;
    const char* text;
    std::string key;
  } const cases[] = {
      {"empty text", "", kKey},
      {"null text", nullptr, kKey},
      {"63 digits", hex63.c_str(), kKey},
      {"a non-hexadecimal digit", "9a08g2", kKey},
      {"a blank", "9a 8", kKey},
      {"a short key", kPairs[0].hex, "short"},
      {"a 26-character key", kPairs[0].hex, std::string(kKey) + "x"},
      {"no key", kPairs[0].hex, ""},
  };
  // Each invalid input yields an empty string, never a partial result.
  for (const Case& c : cases) EXPECT_EQ(Rc4Decipher(c.text, c.key), "") << c.what;
}

TEST(AppIdDecipher, EnginesGetTheIdentifierOrALoggedReason) {
  struct Case {
    const char* what;
    std::string stored;
    std::string key;
    std::string expected;
    const char* log;  // a piece of the logged line; null: nothing logged
  } const cases[] = {
      {"good", kPairs[1].hex, kKey, kPairs[1].plain, nullptr},
      {"missing", "", kKey, "", "anychat guid is not configured (ZARN_ANYCHAT_GUID_ENC)"},
      {"no key", kPairs[1].hex, "", "", "the key (ZARN_APPID_KEY) is not configured"},
      {"short key", kPairs[1].hex, "abc", "", "the key (ZARN_APPID_KEY) is not 25 characters long"},
      {"not hex", "xyz", kKey, "", "(ZARN_ANYCHAT_GUID_ENC) is not hexadecimal text"},
      {"other key", kPairs[1].hex, kOtherKey, "", "does not decipher to text with the key (ZARN_APPID_KEY)"},
      {"unexpected length", kPairs[0].hex, kKey, kPairs[0].plain, "has 32 characters, expected 36"},
  };
  LogCapture log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The first two arguments only name the identifier and its setting in log lines; 36 is the
    // expected length. The last case shows a length mismatch is logged but the deciphered text is
    // still returned.
    EXPECT_EQ(DecipherAppId("anychat guid", "ZARN_ANYCHAT_GUID_ENC", c.stored, c.key, 36), c.expected);
    std::string text = log.Take();
    if (c.log)
      EXPECT_NE(text.find(c.log), std::string::npos) << text;
    else
      EXPECT_EQ(text, "");
    // Neither the key nor the identifier is ever logged.
    if (!c.key.empty()) {
      // Skipped for an empty key, since finding an empty string always succeeds at position 0.
      EXPECT_EQ(text.find(c.key), std::string::npos) << text;
    }
    EXPECT_EQ(text.find(kPairs[1].plain), std::string::npos) << text;
  }
}

TEST(AppIdDecipher, UnconfiguredBuildLogsEachMissingIdentifier) {
  // Guards the premise: with no build settings the key is empty, so both loads below must fail
  // with their own log line.
  ASSERT_EQ(zarn::ConfiguredAppIdKey(), "");  // this program is built with no settings
  LogCapture log;
  EXPECT_EQ(zarn::LoadAppId(zarn::StoredAppId::kAgoraAppId), "");
  EXPECT_EQ(zarn::LoadAppId(zarn::StoredAppId::kAnyChatGuid), "");
  std::string text = log.Take();
  EXPECT_NE(text.find("agora app id is not configured (ZARN_AGORA_APPID_ENC)"), std::string::npos) << text;
  EXPECT_NE(text.find("anychat guid is not configured (ZARN_ANYCHAT_GUID_ENC)"), std::string::npos) << text;
}
