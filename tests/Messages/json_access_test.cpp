// Tolerant JSON accessors, the parse wrapper, TArrary and the record defaults.
#include <gtest/gtest.h>

#include "Records/Records.h"
#include "Records/TArrary.h"
#include "ServiceUtil/JsonAccess.h"
#include "Util/LogWriter.h"
#include "Util/LogWriterLinkSink.h"
#include "tests/support/TestPaths.h"

using nlohmann::json;
using namespace zarn;

// Each row gives one key's result from the four accessors, with defaults 15, 7, 7 and "d".
// Booleans read as 1 and 0, and floats are cut toward zero, so 14.9 gives 14 and -3.7 gives -3. A
// negative integer reaches the unsigned readers wrapped, so -2 reads as 4294967294 and
// 18446744073709551614, while a negative float gives their defaults. 4294967296 keeps only its low
// 32 bits in the 32-bit readers, which is 0, and comes through whole in the 64-bit reader and the
// text.
TEST(JsonAccess, NumbersTakeBooleansIntegersAndTruncatedFloats) {
  json v = json::parse(R"({"fs":"15","t":true,"f":false,"n":14.9,"neg":-3.7,"i":-2,"u":4294967296,
                           "big":1e30,"obj":{},"null":null,"arr":[1]})");
  struct Case {
    const char* key;
    int as_int;
    uint32_t as_uint;
    uint64_t as_uint64;
    const char* as_text;  // JsonGetIntegerText, default "d"
  } cases[] = {
      {"fs", 15, 7, 7, "d"},  // a text is not converted: the defaults come back
      {"t", 1, 1, 1, "d"},
      {"f", 0, 0, 0, "d"},
      {"n", 14, 14, 14, "14"},
      {"neg", -3, 7, 7, "-3"},  // -3 does not fit an unsigned result
      {"i", -2, 4294967294u, 18446744073709551614ull, "-2"},
      {"u", 0, 0, 4294967296ull, "4294967296"},
      {"big", 15, 7, 7, "d"},  // no 64-bit value
      {"obj", 15, 7, 7, "d"},
      {"null", 15, 7, 7, "d"},
      {"arr", 15, 7, 7, "d"},
      {"missing", 15, 7, 7, "d"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(JsonGetInt(v, c.key, 15), c.as_int);
    EXPECT_EQ(JsonGetUInt(v, c.key, 7), c.as_uint);
    EXPECT_EQ(JsonGetUInt64(v, c.key, 7), c.as_uint64);
    EXPECT_EQ(JsonGetIntegerText(v, c.key, "d"), c.as_text);
  }
  // A key missing from an empty object gives back the default that was passed, here 0.
  EXPECT_EQ(JsonGetUInt64(json::object(), "userId", 0), 0u);
}

// Keys match case-sensitively, and only an object has keys. On an array, a number, a string or
// null, JsonHasKey is false and the readers return their defaults.
TEST(JsonAccess, KeysStringsAndValuesOnAnyKindOfValue) {
  json v = json::parse(R"({"s":"abc","n":1,"o":{"x":[1,2]}})");
  EXPECT_TRUE(JsonHasKey(v, "s"));
  EXPECT_FALSE(JsonHasKey(v, "S"));
  EXPECT_FALSE(JsonHasKey(json::array({1, 2}), "0"));
  EXPECT_FALSE(JsonHasKey(json(5), "s"));
  EXPECT_FALSE(JsonHasKey(json(), "s"));

  EXPECT_EQ(JsonGetString(v, "s", "d"), "abc");
  EXPECT_EQ(JsonGetString(v, "n", "d"), "d");
  EXPECT_EQ(JsonGetString(json("s"), "s", "d"), "d");
  EXPECT_EQ(JsonGetValue(v, "o", nullptr), json::parse(R"({"x":[1,2]})"));
  EXPECT_EQ(JsonGetValue(v, "none", json("dflt")), json("dflt"));
  EXPECT_EQ(JsonGetInt(json::array(), "a", 9), 9);
}

TEST(JsonAccess, ParseLogsBadTextAndLeavesTheOutputAlone) {
  std::wstring dir = test::MakeTempDir(L"json");
  std::string log = test::Narrow(dir) + "log";
  ASSERT_TRUE(LogInit(log, 6, kLogSinkFile));
  // The parser logs through the host link's seam, as in the program.
  LogWriterLinkSink sink;
  SetLinkLogSink(&sink);
  json out = 42;
  // A null pointer, an empty text and a cut-off text must all fail and leave out at 42. Only a
  // full parse replaces it.
  EXPECT_FALSE(ParseJsonText(static_cast<const char*>(nullptr), out));
  EXPECT_FALSE(ParseJsonText("", out));
  EXPECT_FALSE(ParseJsonText("{\"a\":", out));
  EXPECT_EQ(out, 42);
  EXPECT_TRUE(ParseJsonText(R"({"a":1})", out));
  EXPECT_EQ(out, json::parse(R"({"a":1})"));
  SetLinkLogSink(nullptr);
  // The log writer is flushed before the file is read, so both error lines are on disk when the
  // test looks.
  ASSERT_TRUE(CLogWriter::GetInstance().Flush(5000));

  std::string text = test::ReadFileBytes(test::Widen(log));
  EXPECT_NE(text.find("[ERROR] "), std::string::npos);
  EXPECT_NE(text.find("] json parse failed:\r\n"), std::string::npos) << text;  // the empty text
  EXPECT_NE(text.find("] json parse failed:{\"a\":\r\n"), std::string::npos) << text;
  // Exactly two lines are expected, one for each bad text, so the null pointer is refused without
  // writing a log line.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
  test::RemoveTree(dir);
}

// The elements are default-constructed. At returns a pointer only for indexes 0 to Count()-1, and
// nullptr for 3 and -1. A zero or negative count gives an empty array.
TEST(TArrary, HoldsDefaultElementsAndRefusesOutOfRangeIndexes) {
  TArrary<PullStreamOption> options(3);
  ASSERT_EQ(options.Count(), 3);
  ASSERT_NE(options.At(2), nullptr);
  EXPECT_EQ(options.At(2)->userId, "");
  EXPECT_FALSE(options.At(2)->audio);
  options.At(0)->userId = "u1";
  EXPECT_EQ(options.At(0)->userId, "u1");
  EXPECT_EQ(options.At(3), nullptr);
  EXPECT_EQ(options.At(-1), nullptr);

  TArrary<PullStreamOption> none(0), negative(-5);
  EXPECT_EQ(none.Count(), 0);
  EXPECT_EQ(none.At(0), nullptr);
  EXPECT_EQ(negative.Count(), 0);
}
