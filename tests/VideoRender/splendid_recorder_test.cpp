// The highlight recorder in-process over QFFmpegRecord.dll: what it
// acknowledges when two starts meet. Its acknowledgements are read back from
// its log, where each one is written as sent.
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Util/LogWriter.h"
#include "VideoRender/GdiPlus.h"
#include "VideoRender/SplendidMgr.h"
#include "tests/support/TestPaths.h"

using nlohmann::json;

namespace {

class GdiplusRun {
 public:
  GdiplusRun() {
    Gdiplus::GdiplusStartupInput input;
    Gdiplus::GdiplusStartup(&token_, &input, nullptr);
  }
  ~GdiplusRun() { Gdiplus::GdiplusShutdown(token_); }
  GdiplusRun(const GdiplusRun&) = delete;
  GdiplusRun& operator=(const GdiplusRun&) = delete;

 private:
  ULONG_PTR token_ = 0;
};

std::vector<json> AcksInLog(const std::string& text) {
  std::vector<json> acks;
  const std::string mark = "{\"engine\"";
  for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1)) {
    json ack = json::parse(text.substr(at, text.find('\n', at) - at), nullptr, false);
    if (ack.is_object() && ack.value("messageType", "") == "videoRecordAck") acks.push_back(ack);
  }
  return acks;
}

}  // namespace

TEST(SplendidRecorder, TriggerThatMeetsARunningClipIsOnlyLogged) {
  const std::wstring dir = zarn::test::MakeTempDir(L"splendid");
  const std::string temp = zarn::test::Narrow(dir);
  // The local store goes to the host's temp folder.
  SetEnvironmentVariableA("zarn-temp-dir", temp.c_str());
  const std::string log = temp + "recorder.log";
  ASSERT_TRUE(zarn::LogInit(log, 6, zarn::kLogSinkFile));
  std::vector<json> acks;
  std::string text;
  {
    GdiplusRun gdiplus;
    zarn::SplendidMgr recorder(temp + "record\\");
    ASSERT_TRUE(recorder.ready());
    RECT snap = {0, 0, 320, 240};
    ASSERT_TRUE(recorder.StartRecordTask("zarn no such window", &snap, {}, 10000, 15, 1000, false));
    // A face-AI trigger that found no clip recording just before the host's start got in.
    EXPECT_FALSE(recorder.StartRecordTask("zarn no such window", &snap, {}, 10000, 15, 1000, true));
    recorder.StopAll(0);
    for (int i = 0; i < 500 && AcksInLog(text).size() < 2; ++i) {
      Sleep(20);
      zarn::CLogWriter::GetInstance().Flush(1000);
      text = zarn::test::ReadFileBytes(zarn::test::Widen(log));
    }
    acks = AcksInLog(text);
  }
  zarn::LogInit("", 1, 0);
  std::vector<std::pair<int, bool>> got;
  for (const json& a : acks) got.emplace_back(a["status"].get<int>(), a["isAiTrigger"].get<bool>());
  EXPECT_EQ(got, (std::vector<std::pair<int, bool>>{{100, false}, {201, false}})) << text;
  EXPECT_NE(text.find("is Recording AI not report to web"), std::string::npos);
  zarn::test::RemoveTree(dir);
}
