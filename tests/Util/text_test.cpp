// Name filters, JSON log records, keyed arguments, time and version texts, and
// the ids in log and dump file names.
#include <windows.h>

#include <cstdio>
#include <regex>

#include <gtest/gtest.h>

#include "ServiceUtil/TextConvert.h"
#include "Util/AnsiJson.h"
#include "Util/ArgValue.h"
#include "Util/DeviceNameFilter.h"
#include "Util/FileNamePart.h"
#include "Util/JsonLog.h"
#include "Util/TimeText.h"

using namespace zarn;

TEST(DeviceNameFilter, MicrophoneNames) {
  struct Case {
    const char* name;
    bool usable;
  } cases[] = {
      {u8"麦克风 (Realtek High Definition Audio)", true},
      {"Microphone (USB Audio Device)", true},
      {"Stereo Mix (Realtek High Definition Audio)", false},
      {u8"立体声混音 (Realtek)", false},
      {u8"线路输入 (USB)", false},
      {"Line in (High Definition Audio)", false},
      {"Digital Input (S/PDIF)", false},
      {"CABLE Output (VB-Audio Virtual Cable)", false},
      {"SPDIF Interface", false},
      {"HDMI Audio", false},
      {"Mic (ABCDE Camera)", false},  // "CD" anywhere
      {"stereo mix", true},           // the words match case-sensitively
      {"line in", true},
      {"cd drive mic", true},
  };
  for (const auto& c : cases) EXPECT_EQ(IsUsableMicName(c.name), c.usable) << c.name;
}

TEST(DeviceNameFilter, SpeakerNames) {
  struct Case {
    const char* name;
    bool usable;
  } cases[] = {
      {"Speakers (Realtek High Definition Audio)", true},
      {u8"扬声器 (USB Audio)", true},
      {"Digital Output (Realtek)", false},
      {"MobileU WDM Audio", false},
      {"MBU Out 1/2 (MBU)", false},
      {"DELL U2415 (HDMI)", false},
      {u8"显示器 (Intel)", false},
      {"Intel Display Audio", false},
      {"Realtek Digital Output(S/PDIF)", false},
      {"SPDIF Out", false},
      {u8"AUX插座", false},
      {u8"数字音频 (S/PDIF)", false},
      {u8"数字输出", false},
      {"hdmi output", true},
  };
  for (const auto& c : cases) EXPECT_EQ(IsUsableSpeakerName(c.name), c.usable) << c.name;
}

TEST(JsonLog, CompactRecordWithSortedKeys) {
  struct Case {
    std::string text;
    std::string expected;
  } cases[] = {
      {FormatJsonLog(1, 0, "joined room"), R"({"E":0,"M":"joined room","T":"I"})"},
      {FormatJsonLog(3, -17, "a \"quoted\" text"), R"({"E":-17,"M":"a \"quoted\" text","T":"W"})"},
      {FormatJsonLogText(5, 2, nullptr), R"({"E":2,"M":"","T":"F"})"},
      {FormatJsonLogText(0, 1, "x"), R"({"E":1,"M":"x","T":"D"})"},
      {FormatJsonLogObject(4, 7, nlohmann::json{{"uid", 5}, {"a", true}}), R"({"E":7,"M":{"a":true,"uid":5},"T":"E"})"},
      {FormatJsonLog(6, 1, "m"), R"({"E":1,"M":"m","T":""})"},
      {FormatJsonLog(-1, 1, "m"), R"({"E":1,"M":"m","T":""})"},
      {FormatJsonLog(2, 0, "line\nbreak"), R"({"E":0,"M":"line\nbreak","T":"T"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, c.expected);
}

TEST(AnsiJson, NonAsciiAnsiTextSurvivesSerialisation) {
  // A character of the ANSI code page outside ASCII, held as ANSI bytes (the
  // tests run with code page 1252).
  ASSERT_EQ(GetACP(), 1252u);
  std::string ansi = Utf8ToAnsiString(u8"é");
  ASSERT_EQ(ansi, "\xE9");
  std::string text = FormatJsonLog(1, 0, "caf" + ansi);
  EXPECT_EQ(text, "{\"E\":0,\"M\":\"caf" + ansi + "\",\"T\":\"I\"}");
  // The host link converts such texts to UTF-8 exactly once.
  EXPECT_EQ(AnsiToUtf8String(text), u8"{\"E\":0,\"M\":\"café\",\"T\":\"I\"}");
}

TEST(ArgValue, FindAndParse) {
  struct Case {
    const char* text;
    const char* key;
    bool found;
    const char* value;
  } cases[] = {
      {"w=640", "w", true, "640"},
      {"w=", "w", false, ""},
      {"h=480", "w", false, ""},
      {"role=2", "role", true, "2"},
      {"--facedll=C:\\a b\\f.dll", "--facedll", true, "C:\\a b\\f.dll"},
      {"ab", "", true, "b"},
      {"a", "", false, ""},
  };
  for (const auto& c : cases) {
    std::string value;
    EXPECT_EQ(FindArgValue(c.text, value, c.key), c.found) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }

  nlohmann::json out = 5;
  EXPECT_TRUE(ForArgValue("{}", out, ""));
  EXPECT_EQ(out, nlohmann::json::object());
  EXPECT_TRUE(ForArgValue(R"({"cpuPercent":80})", out, ""));
  EXPECT_EQ(out["cpuPercent"], 80);
  out = 5;
  EXPECT_FALSE(ForArgValue("{", out, ""));
  EXPECT_FALSE(ForArgValue("{not json}", out, ""));
  EXPECT_FALSE(ForArgValue(R"({"a":1})", out, "x"));
  EXPECT_EQ(out, 5);
}

// The version text is checked where it matters: in the log and dump names (video_render_test).
TEST(TimeText, LocalTime) {
  std::string now = GetLocalTimeString();
  EXPECT_TRUE(std::regex_match(now, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})"))) << now;
  SYSTEMTIME st;
  GetLocalTime(&st);
  char day[16];
  snprintf(day, sizeof day, "%04u-%02u-%02u", st.wYear, st.wMonth, st.wDay);
  // Unless the day turned between the two readings.
  if (st.wHour != 0 || st.wMinute != 0) {
    EXPECT_EQ(now.substr(0, 10), day);
  }
}

TEST(FileNamePart, IdsCannotLeaveTheFolderOrBreakQuotes) {
  struct Case {
    const char* id;
    const char* part;
  } cases[] = {
      {"1001", "1001"},           {"..\\..\\Windows\\x", ".._.._Windows_x"},
      {"a/b:c*d?e", "a_b_c_d_e"}, {"say \"hi\" 'x'", "say _hi_ _x_"},
      {"<a>|b\n", "_a__b_"},      {u8"学生", u8"学生"},
  };
  for (const auto& c : cases) EXPECT_EQ(FileNamePart(c.id), c.part) << c.id;

  EXPECT_EQ(VideoLogPath("C:\\t\\logs\\zarn-video-render\\", "1001", "2002", 1699999999500, "1.3.139"),
            "C:\\t\\logs\\zarn-video-render\\video-win-1001-2002-1699999999500-videoPlugin-1.3.139-log");
  EXPECT_EQ(VideoLogPath("L\\", "..\\u", "l/1", -5, "1.3.139"), "L\\video-win-.._u-l_1--5-videoPlugin-1.3.139-log");
  DumpNameParts dump = VideoDumpNameParts("L\\", "u\"1", "2002", "1.3.139");
  EXPECT_EQ(dump.prefix, "L\\dump-win-u_1-2002-");
  EXPECT_EQ(dump.suffix, "-videoPlugin-1.3.139-dmp");
}
