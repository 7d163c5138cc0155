#include <windows.h>

#include <atomic>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FaceAi/FaceAi.h"
#include "Util/CpuMemoryMonitor.h"
#include "Util/MessageSender.h"
#include "tests/support/TestPaths.h"
#include "tools/testhost/TestHost.h"

using nlohmann::json;
using zarn::CpuMemoryMonitor;
using zarn::FaceAi;
using zarn::FaceAiArgs;
using zarn::FaceAiGuardVerdict;
using zarn::FaceAiOptions;

TEST(FaceAiArguments, ReadsKeyedValuesAndThePluginPath) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool face;
    int w, h, role;
    std::string user, room, dll;
    int start_enable_reports;
  } cases[] = {
      {"all values",
       {"--facedll=C:\\ai\\face.dll", "w=640&h=480&role=2&face=true&userId=u1&roomId=r9"},
       true,
       640,
       480,
       2,
       "u1",
       "r9",
       "C:\\ai\\face.dll",
       0},
      {"no arguments keep the defaults", {}, false, 320, 240, 1, "", "", "", 0},
      {"face off is reported per argument", {"w=100", "role=0"}, false, 100, 240, 0, "", "", "", 2},
      {"face value only has to begin with true", {"face=trueish&h=12"}, true, 320, 12, 1, "", "", "", 0},
      {"face is case-sensitive", {"face=TRUE"}, false, 320, 240, 1, "", "", "", 1},
      {"numbers stop at the next &", {"w=64x&role=7&userId=a_b"}, false, 64, 240, 7, "a_b", "", "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FaceAiArgs args;
    std::string dll;
    int reports = 0;
    FaceAi::ParseArguments(c.args, args, dll, [&](const char* reason) {
      EXPECT_STREQ(reason, "StartEnable");
      ++reports;
    });
    EXPECT_EQ(args.face, c.face);
    EXPECT_EQ(args.width, c.w);
    EXPECT_EQ(args.height, c.h);
    EXPECT_EQ(args.role, c.role);
    EXPECT_EQ(args.userId, c.user);
    EXPECT_EQ(args.roomId, c.room);
    EXPECT_EQ(dll, c.dll);
    EXPECT_EQ(reports, c.start_enable_reports);
  }
}

TEST(FaceAiOptions, AppliesNumbersOfTheRightKindAndGatedGroups) {
  json options = {{"cpuPercent", 80},        {"invalidCount", "9"},        {"totalPhys", 4096},
                  {"availPhys", 1024.0},     {"recognInterval", 500},      {"distanceMin", 10},
                  {"distanceMax", 20},       {"emotionAllThreshold", 0.5}, {"emotionLenThreshold", 0.25},
                  {"isTriggerVideo", "true"}};
  struct Case {
    const char* name;
    uint64_t mask;
    int distance_min;
    float emotion_all;
    bool trigger;
  } cases[] = {
      {"no groups supported", 0, 60, 0.2f, false},
      {"distance range", 1, 10, 0.2f, false},
      {"emotion and trigger", 2, 60, 0.5f, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FaceAiOptions o;
    FaceAi::ApplyOptionsTo(options, c.mask, o);
    EXPECT_EQ(o.cpuPercent, 80);
    EXPECT_EQ(o.invalidCount, 5) << "a text is not a number";
    EXPECT_EQ(o.totalPhys, 4096);
    EXPECT_EQ(o.availPhys, 1024);
    EXPECT_EQ(o.recognInterval, 500);
    EXPECT_EQ(o.resultInterval, 2000);
    EXPECT_EQ(o.distanceMin, c.distance_min);
    EXPECT_FLOAT_EQ(o.emotionAllThreshold, c.emotion_all);
    EXPECT_EQ(o.triggerVideo, c.trigger);
  }
  FaceAiOptions o;
  FaceAi::ApplyOptionsTo({{"isTriggerVideo", true}, {"emotionAllThreshold", 1}, {"emotionLenThreshold", 1}}, 2, o);
  EXPECT_FALSE(o.triggerVideo) << "a boolean is not the text \"true\"";
  EXPECT_FLOAT_EQ(o.emotionAllThreshold, 0.2f) << "integers are not thresholds";
}

namespace {

MEMORYSTATUSEX Memory(uint64_t total_mb, uint64_t avail_mb) {
  MEMORYSTATUSEX m = {};
  m.dwLength = sizeof(m);
  m.dwMemoryLoad = 50;
  m.ullTotalPhys = total_mb << 20;
  m.ullAvailPhys = avail_mb << 20;
  return m;
}

struct Sample {
  int cpu;
  uint64_t total_mb, avail_mb;
  int counter_after;
  const char* report;  // reason of a "stop" state, or null
  int err;
};

void Play(const char* name, const std::vector<Sample>& samples, int counter = 0) {
  SCOPED_TRACE(name);
  FaceAiOptions options;
  std::atomic<int> c{counter};
  bool first = true;
  for (size_t i = 0; i < samples.size(); ++i) {
    const Sample& s = samples[i];
    SCOPED_TRACE(testing::Message() << "sample " << i);
    FaceAiGuardVerdict v = FaceAi::Judge(options, c, first, s.cpu, Memory(s.total_mb, s.avail_mb));
    EXPECT_FALSE(first);
    EXPECT_EQ(c.load(), s.counter_after);
    EXPECT_EQ(v.report, s.report != nullptr);
    if (s.report && v.report) {
      EXPECT_EQ(v.reason, s.report);
      EXPECT_EQ(v.errCode, s.err);
    }
  }
}

}  // namespace

TEST(FaceAiResourceGuard, ClosesAfterTooManyBadSamples) {
  // Defaults: CPU up to 70 %, 5 bad samples tolerated, total memory from 7168 MB, 2048 MB free.
  Play("first sample: only memory counts, 7900 MB total passes", {{99, 7900, 4000, 0, nullptr, 0}});
  Play("first sample short of free memory closes at once",
       {{10, 7900, 1500, 6, "FreeMemory", 1}, {10, 7900, 4000, 6, nullptr, 0}});
  Play("first sample short of installed memory", {{10, 4000, 1500, 6, "Memory", 1}});
  Play("six bad CPU samples close, a good one does not reopen", {{10, 8000, 4000, 0, nullptr, 0},
                                                                 {90, 8000, 4000, 1, nullptr, 0},
                                                                 {90, 8000, 4000, 2, nullptr, 0},
                                                                 {90, 8000, 4000, 3, nullptr, 0},
                                                                 {90, 8000, 4000, 4, nullptr, 0},
                                                                 {90, 8000, 4000, 5, nullptr, 0},
                                                                 {90, 8000, 4000, 6, "CPU", 2},
                                                                 {90, 8000, 4000, 6, nullptr, 0},
                                                                 {10, 8000, 4000, 6, nullptr, 0}});
  Play("a good sample in between resets the count", {{10, 8000, 4000, 0, nullptr, 0},
                                                     {90, 8000, 4000, 1, nullptr, 0},
                                                     {90, 8000, 4000, 2, nullptr, 0},
                                                     {10, 8000, 4000, 0, nullptr, 0},
                                                     {90, 8000, 4000, 1, nullptr, 0}});
  Play("memory is named when the CPU is fine", {{10, 8000, 4000, 5, nullptr, 0}, {10, 8000, 1000, 6, "FreeMemory", 2}},
       5);
}

TEST(CpuMemoryMonitor, ComputesBusyAndIdleShares) {
  CpuMemoryMonitor::CpuTimes a{100, 300, 100}, b{160, 500, 200};  // 60 idle of 300
  int64_t busy = -1, idle = -1;
  ASSERT_TRUE(CpuMemoryMonitor::CpuPercent(a, b, &busy, &idle));
  EXPECT_EQ(busy, 80);
  EXPECT_EQ(idle, 20);
  EXPECT_FALSE(CpuMemoryMonitor::CpuPercent(a, a, &busy, &idle)) << "no time passed";
}

TEST(CpuMemoryMonitor, SamplesUntilStopped) {
  std::atomic<int> calls{0};
  std::atomic<int> bad{0};
  CpuMemoryMonitor monitor(
      [&](int cpu, const MEMORYSTATUSEX& m) {
        if (cpu < 0 || cpu > 100 || m.ullTotalPhys == 0) ++bad;
        ++calls;
      },
      20);
  ASSERT_TRUE(monitor.Start());
  EXPECT_FALSE(monitor.Start()) << "already running";
  for (DWORD start = GetTickCount(); calls < 3 && GetTickCount() - start < 30000;) Sleep(10);
  DWORD t0 = GetTickCount();
  monitor.Stop();
  EXPECT_LT(GetTickCount() - t0, 500u) << "stop does not wait for the next sample";
  EXPECT_GE(calls.load(), 3);
  EXPECT_EQ(bad.load(), 0);
  int after = calls;
  Sleep(100);
  EXPECT_EQ(calls.load(), after);
  EXPECT_TRUE(monitor.Start()) << "a stopped monitor starts again";
  monitor.Stop();
}

TEST(FaceAiPlugin, LoadedFromTheProgramsFolderOnly) {
  const std::string dir = "C:\\zarn\\bin\\";
  const std::pair<std::string, bool> cases[] = {
      {"C:\\zarn\\bin\\face.dll", true},
      {"c:\\ZARN\\Bin\\face.dll", true},  // the file system ignores letter case
      {"C:\\zarn\\bin\\sub\\..\\face.dll", true},
      {"C:\\zarn\\bin\\..\\face.dll", false},
      {"C:\\zarn\\bin\\plugins\\face.dll", false},
      {"C:\\zarn\\binary\\face.dll", false},
      {"D:\\other\\face.dll", false},
      {"\\\\server\\share\\face.dll", false},
      {"C:\\zarn\\bin\\", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(FaceAi::PluginPathAllowed(c.first, dir), c.second) << c.first;
  EXPECT_TRUE(FaceAi::PluginPathAllowed("C:\\zarn\\bin\\face.dll", "C:\\zarn\\bin")) << "folder without its backslash";
}

namespace {

// The "info" of a notification frame that reached the host, parsed; an empty object for other frames.
json NotificationInfo(const zarn::testhost::Received& r) {
  json frame = json::parse(r.frame.data, nullptr, false);
  if (!frame.is_object() || !frame.contains("info") || !frame["info"].is_string()) return json::object();
  json info = json::parse(frame["info"].get<std::string>(), nullptr, false);
  return info.is_object() ? info : json::object();
}

bool JournalHas(const std::string& path, const std::string& name) {
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    json j = json::parse(line, nullptr, false);
    if (j.is_object() && j.value("name", "") == name) return true;
  }
  return false;
}

std::atomic<int> g_clips{0};

}  // namespace

// The process's own face-AI host, its host link on a test host's pipe, and
// the stand-in plug-in whose Init sleeps past closeAi's bound and then hands
// over a result. Once closeAi has begun, the plug-in's calls into the program
// do nothing: at the program's exit the host link they would reach is
// destroyed with the statics.
TEST(FaceAiHost, CallsFromThePluginAfterCloseDoNothing) {
  zarn::testhost::TestHost host;
  ASSERT_TRUE(host.Start(zarn::testhost::HostOptions())) << host.LastError();
  const std::wstring temp = zarn::test::MakeTempDir(L"faceai-close");
  const std::string t = zarn::test::Narrow(temp);
  const std::string journal = t + "journal.jsonl";
  ASSERT_TRUE(zarn::test::WriteFileBytes(temp + L"scenario.json",
                                         json({{"faceai", {{"initSleepMs", 7000}, {"resultInInit", true}}}}).dump()));
  SetEnvironmentVariableA("zarn-pipe-name", zarn::testhost::Narrow(host.pipe_name()).c_str());
  SetEnvironmentVariableA("zarn-temp-dir", t.c_str());
  SetEnvironmentVariableA("ZARN_STANDIN_SCENARIO", (t + "scenario.json").c_str());
  SetEnvironmentVariableA("ZARN_STANDIN_JOURNAL", journal.c_str());
  FaceAi::SetVideoTrigger([](int, int, int) { ++g_clips; });
  auto reached = [&](const std::string& type, size_t from) {
    std::vector<zarn::testhost::Received> frames = host.Frames();
    for (size_t i = from; i < frames.size(); ++i)
      if (NotificationInfo(frames[i]).value("messageType", "") == type) return true;
    return false;
  };

  FaceAi::StartWith({"--facedll=" + zarn::test::Narrow(zarn::test::BinDir()) + "zarnface.dll", "face=true&role=1"});
  MEMORYSTATUSEX plenty = Memory(16384, 8192);
  FaceAi::resourceGuard(10, plenty);  // the first sample lets the set-up go on
  for (DWORD start = GetTickCount(); !JournalHas(journal, "Init") && GetTickCount() - start < 20000;) Sleep(20);
  ASSERT_TRUE(JournalHas(journal, "Init")) << "the set-up reached the plug-in's Init";
  // Before the close, a state reaches the host.
  FaceAi::sendState(false, 0, "early");
  ASSERT_GE(
      host.WaitFor(
          [&](const zarn::testhost::Received& r) { return NotificationInfo(r).value("reason", "") == "early"; }, 10000),
      0);
  const size_t before_close = host.Frames().size();

  FaceAi::closeAi();  // Init sleeps on: closeAi gives up after its bound
  int32_t clip = 1;
  FaceAi::onTriggerVideo(&clip);
  FaceAi::sendState(false, 0, "late");
  for (DWORD start = GetTickCount(); !JournalHas(journal, "ResultInInit") && GetTickCount() - start < 20000;) Sleep(20);
  ASSERT_TRUE(JournalHas(journal, "ResultInInit")) << "the late Init handed over its result";
  // The link itself still carries what the program sends: everything before this mark was sent before it.
  zarn::SendNotifyText(json({{"messageType", "mark"}}).dump());
  ASSERT_GE(
      host.WaitFor(
          [](const zarn::testhost::Received& r) { return NotificationInfo(r).value("messageType", "") == "mark"; },
          10000, before_close),
      0);
  EXPECT_FALSE(reached("AiFace", before_close)) << "the late Init's result";
  EXPECT_FALSE(reached("AiFaceState", before_close)) << "a state after the close";
  EXPECT_EQ(g_clips.load(), 0) << "a clip request after the close";
  zarn::test::RemoveTree(temp);
}
