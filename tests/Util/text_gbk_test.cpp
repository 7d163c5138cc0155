// Texts in the Simplified Chinese ANSI code page (936, GBK), the one the
// programs meet most: double-byte characters whose second byte is an ASCII
// "\", "[", "]" or "{" must pass the JSON log records and the conversions at
// the host link's edge whole. This program runs with code page 936.
#include <windows.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "ServiceUtil/TextConvert.h"
#include "Util/AnsiJson.h"
#include "Util/JsonLog.h"

using namespace zarn;

namespace {

struct GbkText {
  const char* gbk;
  const char* utf8;
} const kTexts[] = {
    {"\xD6\xD0\xCE\xC4", u8"中文"},
    {"\x81\x5C", u8"乗"},            // second byte "\"
    {"\x81\x5D\x82\x7B", u8"乚倇"},  // second bytes "]" and "{"
    {"a\x81\x5C\"b", u8"a乗\"b"},
};

}  // namespace

TEST(GbkText, ConvertsBothWaysWhole) {
  ASSERT_EQ(GetACP(), 936u);  // the premise of every case here
  for (const GbkText& t : kTexts) {
    SCOPED_TRACE(t.utf8);
    EXPECT_EQ(AnsiToUtf8String(t.gbk), t.utf8);
    EXPECT_EQ(Utf8ToAnsiString(t.utf8), t.gbk);
    EXPECT_EQ(WideToUtf8(MultiByteToWide(CP_ACP, t.gbk, strlen(t.gbk))), t.utf8);
  }
}

TEST(GbkText, JsonLogRecordsKeepTheBytesAndReachTheHostAsUtf8) {
  ASSERT_EQ(GetACP(), 936u);
  for (const GbkText& t : kTexts) {
    SCOPED_TRACE(t.utf8);
    std::string message = t.gbk;
    std::string escaped;  // JSON escapes only the ASCII quote here: a trailing "\" of a character is no escape
    for (size_t i = 0; i < message.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(message[i]);
      if (c >= 0x81 && i + 1 < message.size()) {
        escaped += message.substr(i, 2);
        ++i;
      } else {
        if (c == '"') escaped += '\\';
        escaped += message[i];
      }
    }
    std::string record = FormatJsonLog(1, 0, message);
    EXPECT_EQ(record, "{\"E\":0,\"M\":\"" + escaped + "\",\"T\":\"I\"}");
    nlohmann::json sent = nlohmann::json::parse(AnsiToUtf8String(record));
    EXPECT_EQ(sent["M"], t.utf8);
    EXPECT_EQ(DumpAnsiJson(AnsiJsonString(message)), "\"" + escaped + "\"");
  }
}
