// The engine base: options merge, "streamConfig" switches, per-user picture
// buffers and copying an SDK log.
#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Util/LogWriter.h"
#include "VideoEngine/BaseVideoEngine.h"
#include "VideoEngine/RoomContext.h"
#include "tests/VideoEngine/TestEngine.h"
#include "tests/support/TestPaths.h"

using nlohmann::json;
using zarn::CRoomContext;
using zarn::VideoFrame;
using zarn::test::CTestEngine;
using zarn::test::EngineJournal;

namespace {

// The options a new CTestEngine starts with: seven switches, all true. Each case expects these
// with its own changes laid over them.
const json kDefaults = {{"sendAudio", true}, {"recvAudio", true}, {"sendVideo", true}, {"recvVideo", true},
                        {"agc", true},       {"aec", true},       {"ns", true}};

}  // namespace

TEST(EngineBase, OptionsMerge) {
  struct Case {
    const char* what;
    std::vector<json> merges;
    json changes;  // members expected to differ from the defaults
    // The expected netQualityLogInterval(); 10000 wherever no merge supplied a usable number.
    int64_t interval;
  } const cases[] = {
      {"nothing merged", {}, json::object(), 10000},
      {"one switch", {{{"agc", false}}}, {{"agc", false}}, 10000},
      {"new members are added", {{{"roomId", "r1"}, {"key", 7}}}, {{"roomId", "r1"}, {"key", 7}}, 10000},
      {"interval as a number", {{{"netQualityLogInterval", 3000}}}, {{"netQualityLogInterval", 3000}}, 3000},
      {"interval as an unsigned number",
       {{{"netQualityLogInterval", 4000u}}},
       {{"netQualityLogInterval", 4000u}},
       4000},
      {"interval as text is kept as an option only",
       {{{"netQualityLogInterval", "3000"}}},
       {{"netQualityLogInterval", "3000"}},
       10000},
      {"interval as a fraction", {{{"netQualityLogInterval", 2.5}}}, {{"netQualityLogInterval", 2.5}}, 10000},
      {"an earlier interval stays when a later one is text",
       {{{"netQualityLogInterval", 5000}}, {{"netQualityLogInterval", "x"}}},
       {{"netQualityLogInterval", "x"}},
       5000},
      {"nested objects are replaced whole",
       {{{"video", {{"w", 640}, {"h", 480}}}}, {{"video", {{"fps", 15}}}}},
       {{"video", {{"fps", 15}}}},
       10000},
      {"non-objects change nothing", {json::array({1, 2}), json("agc"), json(), json(5)}, json::object(), 10000},
  };
  auto journal = std::make_shared<EngineJournal>();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh engine per case, so merges from one case never carry into the next; the shared
    // journal is not read here.
    CTestEngine engine(journal);
    for (const json& m : c.merges) engine.Merge(m);
    json expected = kDefaults;
    // Builds the expected options by overwriting or adding each changed member: "agc": false
    // replaces the default true, "roomId" is added beside the seven defaults.
    for (auto it = c.changes.begin(); it != c.changes.end(); ++it) expected[it.key()] = it.value();
    EXPECT_EQ(engine.Options(), expected);
    // Only whole numbers, signed or unsigned, set the interval; text and fractions are kept as
    // options but leave the interval as it was, so 5000 followed by "x" still reports 5000.
    EXPECT_EQ(engine.netQualityLogInterval(), c.interval);
  }
}

// "streamConfig" turns the host's switches into the engine's SetPushStream and
// SetPullStream calls, starting from what the registry holds.
TEST(EngineBase, StreamConfigSwitches) {
  struct Case {
    const char* what;
    json config;
    // The journal's "push" and "pull" lines in the order the engine made them; an empty list means
    // neither call was made.
    std::vector<std::string> calls;
  } const cases[] = {
      {"another message type", {{"messageType", "other"}, {"rtcPushStream", {{"audio", true}}}}, {}},
      {"message type not a text", {{"messageType", 1}, {"rtcPushStream", {{"audio", true}}}}, {}},
      {"no message type", {{"rtcPushStream", {{"audio", true}}}}, {}},
      {"not an object", json::array({1}), {}},
      {"push audio only: video as stored",
       {{"messageType", "streamsOptions"}, {"rtcPushStream", {{"audio", true}}}},
       {"push a=1 v=1"}},
      {"push switches must be booleans",
       {{"messageType", "streamsOptions"}, {"rtcPushStream", {{"audio", 1}, {"video", "no"}}}},
       {"push a=0 v=1"}},
      {"pull of a user without stored options",
       {{"messageType", "streamsOptions"}, {"rtcPullStream", {{{"userId", 1001}, {"video", true}}}}},
       {"pull 1001:-v"}},
      {"pull starts from the stored options",
       {{"messageType", "streamsOptions"}, {"rtcPullStream", {{{"userId", 2002}, {"video", false}}}}},
       {"pull 2002:a-"}},
      {"user ids that are not whole numbers",
       {{"messageType", "streamsOptions"},
        {"rtcPullStream", {{{"userId", "1001"}, {"audio", true}}, {{"userId", 77.9}}, {{"userId", 1e30}}}}},
       {"pull 0:a- 77:-- 0:--"}},
      {"elements without a user id stay empty",
       {{"messageType", "streamsOptions"}, {"rtcPullStream", {{{"video", true}}, {{"userId", 1001}, {"audio", true}}}}},
       {"pull :-- 1001:a-"}},
      {"empty pull list", {{"messageType", "streamsOptions"}, {"rtcPullStream", json::array()}}, {}},
      {"pull list not an array", {{"messageType", "streamsOptions"}, {"rtcPullStream", {{"userId", 1001}}}}, {}},
      {"push, then pull",
       {{"messageType", "streamsOptions"},
        {"rtcPullStream", {{{"userId", 2002}, {"audio", false}}}},
        {"rtcPushStream", {{"video", false}}}},
       {"push a=0 v=0", "pull 2002:-v"}},
  };
  // The room context is a single shared instance, so every case clears and refills it, and the
  // test clears it again at the end for the tests that follow.
  CRoomContext& room = CRoomContext::GetInstance();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    room.Clear();
    room.SetUserId("9_own");
    // The stored push switches, audio off and video on: pushing only audio gives "a=1 v=1", and
    // non-boolean values keep these, giving "a=0 v=1".
    room.SetPushStream({false, true});
    TArrary<PullStreamOption> stored(1);
    *stored.At(0) = {"2002", true, true};
    // One stored pull entry, user "2002" with audio and video on. A pull for 2002 that turns video
    // off therefore gives "2002:a-", while 1001, having no entry, starts with both off.
    room.SetPullStreams(stored, 1);

    auto journal = std::make_shared<EngineJournal>();
    {
      CTestEngine engine(journal);
      engine.StreamConfig(c.config);
      // The engine lives in its own block so its destructor has run before the journal is read;
      // Settle must first report that queued work finished.
      ASSERT_TRUE(engine.Settle());
    }
    std::vector<std::string> calls;
    for (const std::string& t : journal->Texts())
      if (t.rfind("push", 0) == 0 || t.rfind("pull", 0) == 0) calls.push_back(t);
    EXPECT_EQ(calls, c.calls);
  }
  room.Clear();
}

TEST(EngineBase, UserPictureBuffersAreReusedAndOnlyGrow) {
  VideoFrame first;
  first.bitsPerPixel = 24;
  first.width = 10;
  first.height = 3;
  // The first request for this user: 100 bytes, which become the buffer's size.
  first.size = 100;
  zarn::PutUserFrame("pic-user-1", first);
  ASSERT_TRUE(first.data);
  std::shared_ptr<uint8_t[]> kept = first.data;

  VideoFrame smaller;
  smaller.bitsPerPixel = 32;
  smaller.width = 4;
  smaller.height = 2;
  smaller.size = 50;
  zarn::PutUserFrame("pic-user-1", smaller);
  EXPECT_EQ(smaller.data.get(), kept.get());
  // A 50-byte request reuses the 100-byte buffer and reports its full size, while bits per pixel,
  // width and height stay as the caller set them.
  EXPECT_EQ(smaller.size, 100u);
  EXPECT_EQ(smaller.bitsPerPixel, 32);
  EXPECT_EQ(smaller.width, 4);
  EXPECT_EQ(smaller.height, 2);

  VideoFrame other;
  other.size = 100;
  zarn::PutUserFrame("pic-user-2", other);
  // Buffers are kept per user, so a second user never shares the first user's memory.
  EXPECT_NE(other.data.get(), kept.get());

  // Growing gives a new buffer; whoever still holds the old one keeps it intact.
  kept[99] = 0x5a;
  VideoFrame bigger;
  bigger.size = 200;
  zarn::PutUserFrame("pic-user-1", bigger);
  EXPECT_NE(bigger.data.get(), kept.get());
  EXPECT_EQ(bigger.size, 200u);
  EXPECT_EQ(kept[99], 0x5a);
  // Index 199 is the last of the 200 bytes the frame now reports.
  bigger.data[199] = 1;  // the whole size is writable

  VideoFrame again;
  again.size = 150;
  // 150 fits in the 200-byte buffer, so it is reused and the larger size is reported.
  zarn::PutUserFrame("pic-user-1", again);
  EXPECT_EQ(again.data.get(), bigger.data.get());
  EXPECT_EQ(again.size, 200u);
}

TEST(EngineBase, UserPictureBuffersFromManyThreads) {
  constexpr int kThreads = 6;
  std::vector<std::thread> threads;
  // One counter per thread, so no two threads write the same element.
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures] {
      // t % 3 gives users many-0, many-1 and many-2, each asked for by two threads at once with
      // sizes rising from 1 to 300.
      std::string user = "many-" + std::to_string(t % 3);  // pairs of threads share a user
      for (uint32_t i = 1; i <= 300; ++i) {
        VideoFrame frame;
        frame.size = i;
        zarn::PutUserFrame(user, frame);
        // Each call must hand back a buffer at least as large as asked, even while the other
        // thread on the same user keeps growing it.
        if (!frame.data || frame.size < i) ++failures[static_cast<size_t>(t)];
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int f : failures) EXPECT_EQ(f, 0);
}

TEST(EngineBase, MoveLogCopiesWithoutOverwriting) {
  std::string dir = zarn::test::Narrow(zarn::test::MakeTempDir(L"movelog"));
  // The program log goes into the same folder so that moveLog's own log lines can be read back
  // afterwards.
  ASSERT_TRUE(zarn::LogInit(dir + "video-win-", 6, zarn::kLogSinkFile));
  ASSERT_TRUE(zarn::test::WriteFileBytes(zarn::test::Widen(dir + "rodi-win-"), "sdk log"));

  CTestEngine::moveLog(dir + "rodi-win-", dir + "rodi-win-1001-plan-log");
  EXPECT_EQ(zarn::test::ReadFileBytes(zarn::test::Widen(dir + "rodi-win-1001-plan-log")), "sdk log");
  // The source is still there with the same content: moveLog copies rather than moves.
  EXPECT_EQ(zarn::test::ReadFileBytes(zarn::test::Widen(dir + "rodi-win-")), "sdk log");

  ASSERT_TRUE(zarn::test::WriteFileBytes(zarn::test::Widen(dir + "rodi-win-"), "newer"));
  CTestEngine::moveLog(dir + "rodi-win-", dir + "rodi-win-1001-plan-log");
  // The destination already exists, so the second copy is refused and the first content stays.
  EXPECT_EQ(zarn::test::ReadFileBytes(zarn::test::Widen(dir + "rodi-win-1001-plan-log")), "sdk log");
  CTestEngine::moveLog(dir + "rodi-win-", "");

  ASSERT_TRUE(zarn::CLogWriter::GetInstance().Flush(5000));
  // Flushed and shut down before reading, so the whole log is on disk.
  zarn::CLogWriter::GetInstance().shutdown();
  std::string log = zarn::test::ReadFileBytes(zarn::test::Widen(dir + "video-win-"));
  EXPECT_NE(log.find("SourceFilePath:" + dir + "rodi-win- DestFilePath:" + dir + "rodi-win-1001-plan-log"),
            std::string::npos)
      << log;
  // The refused copy: {"E":80 (file exists),"M":"rtc move log file failed|dest file:...","T":"W"} at ERROR.
  std::string failed = "{\"E\":80,\"M\":\"rtc move log file failed|dest file:";
  size_t at = log.find(failed);
  ASSERT_NE(at, std::string::npos) << log;
  // Checks that an [ERROR] tag appears somewhere at or before the failure entry.
  EXPECT_NE(log.rfind("[ERROR]", at), std::string::npos);
  // A search past the first failure entry must find no second one, so only the refused copy logged
  // a failure.
  EXPECT_EQ(log.find(failed, at + 1), std::string::npos) << "an empty destination is not copied";
  zarn::test::RemoveTree(zarn::test::Widen(dir));
}
