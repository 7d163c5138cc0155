// The Agora engine's choices on their own, and its picture path in this
// process over the stand-in agora_rtc_sdk.dll.
#include <windows.h>

#include <condition_variable>
#include <map>
#include <mutex>

#include <gtest/gtest.h>

#include "VideoEngine/Agora/AgoraEngine.h"
#include "VideoEngine/CurrentEngine.h"
#include "VideoEngine/RoomContext.h"
#include "standins/kit/SyntheticVideo.h"
#include "tests/support/StandInSession.h"
#include "tests/support/TestPaths.h"

using nlohmann::json;
using zarn::CAgoraEngine;

namespace {

// The engine's logs and store live under "zarn-temp-dir", read once when the host link is made.
class TempDirEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    dir = zarn::test::MakeTempDir(L"agora-engine");
    SetEnvironmentVariableW(L"zarn-temp-dir", dir.c_str());
  }
  void TearDown() override { zarn::test::RemoveTree(dir); }
  std::wstring dir;
};
TempDirEnvironment* const g_env =
    static_cast<TempDirEnvironment*>(::testing::AddGlobalTestEnvironment(new TempDirEnvironment));

const std::vector<QDeviceInfo> kMics = {
    {"Stereo Mix (Realtek)", "{0.0.1.00000000}.{cccc}"}, {"Mic (2)", "{0.0.1.00000000}.{AAAA-1}"},
    {"Headset  12", "{0.0.1.00000000}.{bbbb-2}"},        {"Mic17", "{0.0.1.00000000}.{dddd-3}"},
    {"Realtek HD Audio", "{0.0.1.00000000}.{eeee-4}"},
};
const std::vector<QDeviceInfo> kCameras = {{"USB Cam Front", "cam-a"}, {"HD Webcam", "cam-b"}};

}  // namespace

TEST(AgoraChoices, PickDevice) {
  struct Case {
    const char* what;
    int type;
    std::vector<QDeviceInfo> sdk;
    std::vector<QDeviceInfo> stored;
    std::vector<std::string> keywords;
    bool xp;
    std::string expected;
  } cases[] = {
      {"a stored GUID in braces matches an id ending with it, any case",
       kDeviceMic,
       kMics,
       {{"x", "{aaaa-1}"}},
       {},
       false,
       "{0.0.1.00000000}.{AAAA-1}"},
      {"a stereo mix is never the stored microphone", kDeviceMic, kMics, {{"x", "{cccc}"}}, {}, false, ""},
      {"stored devices in the store's order, newest first",
       kDeviceMic,
       kMics,
       {{"x", "{dddd-3}"}, {"y", "{aaaa-1}"}},
       {},
       false,
       "{0.0.1.00000000}.{dddd-3}"},
      {"XP: a word and a number in parentheses is the word",
       kDeviceMic,
       kMics,
       {{"MIC", "?"}},
       {},
       true,
       "{0.0.1.00000000}.{AAAA-1}"},
      {"XP: a word, blanks and digits is the word",
       kDeviceMic,
       {kMics[2]},
       {{"Headset", "?"}},
       {},
       true,
       "{0.0.1.00000000}.{bbbb-2}"},
      {"XP: a word ending in digits loses only its last digit", kDeviceMic, {kMics[3]}, {{"Mic17", "?"}}, {}, true, ""},
      {"XP: ... so the rest still matches",
       kDeviceMic,
       {kMics[3]},
       {{"Mic1", "?"}},
       {},
       true,
       "{0.0.1.00000000}.{dddd-3}"},
      {"XP: several words are compared whole",
       kDeviceMic,
       {kMics[4]},
       {{"HD Audio", "?"}},
       {},
       true,
       "{0.0.1.00000000}.{eeee-4}"},
      {"a camera matches when the stored GUID holds its id",
       kDeviceCamera,
       kCameras,
       {{"x", "{usb-CAM-B}"}},
       {},
       false,
       "cam-b"},
      {"a keyword beats the store, in any case",
       kDeviceCamera,
       kCameras,
       {{"x", "{usb-cam-b}"}},
       {"front"},
       false,
       "cam-a"},
      {"keywords in their order", kDeviceCamera, kCameras, {}, {"nothing", "WEB", "cam"}, false, "cam-b"},
      {"nothing matches: the SDK's default stays", kDeviceCamera, kCameras, {{"x", "{other}"}}, {"none"}, false, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CAgoraEngine::PickDevice(c.type, c.sdk, c.stored, c.keywords, c.xp), c.expected) << c.what;
}

TEST(AgoraChoices, AudioSwitchesSdkUserIdsAndLogName) {
  struct Switch {
    json value;
    bool valid;
    bool on;
  } switches[] = {{true, true, true},
                  {false, true, false},
                  {0, true, false},
                  {1, true, true},
                  {2, true, false},
                  {1.9, true, true},
                  {0.5, true, false},
                  {nullptr, true, false},
                  {json::array(), true, false},
                  {json::object(), true, false},
                  {"on", false, false},
                  {"1", false, false}};
  for (const Switch& s : switches) {
    bool on = !s.on;
    EXPECT_EQ(CAgoraEngine::ReadAudioSwitch(s.value, &on), s.valid) << s.value.dump();
    if (s.valid) {
      EXPECT_EQ(on, s.on) << s.value.dump();
    }
  }

  struct Id {
    const char* text;
    bool ok;
    unsigned uid;
  } ids[] = {{"1001", true, 1001},     {"1001abc", true, 1001},
             {"0", true, 0},           {"4294967295", true, 4294967295u},
             {"4294967296", false, 0}, {"99999999999999999999", false, 0},
             {"abc", false, 0},        {"", false, 0},
             {" 12", false, 0}};
  for (const Id& id : ids) {
    agora::rtc::uid_t uid = 7;
    EXPECT_EQ(CAgoraEngine::SdkUserId(id.text, &uid), id.ok) << id.text;
    if (id.ok) {
      EXPECT_EQ(uid, id.uid) << id.text;
    }
  }

  EXPECT_EQ(CAgoraEngine::SdkLogName("C:\\logs\\", "1001", "2002", 1700000000000, "-500", "1.3.139"),
            "C:\\logs\\rodi-win-1001-2002-1699999999500-videoPlugin-1.3.139-log");
  EXPECT_EQ(CAgoraEngine::SdkLogName("C:\\logs\\", "", "2002", 1, "0", "1.3.139"), "");
  EXPECT_EQ(CAgoraEngine::SdkLogName("C:\\logs\\", "1001", "", 1, "0", "1.3.139"), "");
  // The host's offset may be any 64-bit number: the time in the name stops at the top of the range.
  EXPECT_EQ(CAgoraEngine::SdkLogName("C:\\logs\\", "1001", "2002", 1700000000000, "9223372036854775000", "1.3.139"),
            "C:\\logs\\rodi-win-1001-2002-9223372036854775807-videoPlugin-1.3.139-log");
}

namespace {

// What reached the main window: per user the pictures' shape and stamps.
class PictureCounter : public zarn::IVideoEngineCallback {
 public:
  struct Seen {
    int count = 0;
    int width = 0;
    int height = 0;
    uint16_t bits = 0;
    int stamped = 0;  // pictures whose stamp read back the right way up
    uint16_t tag = 0;
    int first_frame = -1;
    int last_frame = -1;
  };
  bool OnVideoFrame(zarn::VideoFrame* frame, const std::string& user) override {
    zarn::standin::PictureStamp stamp;
    bool read = zarn::standin::SyntheticVideo::ReadStamp(frame->data.get(), frame->width, frame->height,
                                                         static_cast<int>(frame->size / frame->height), true, &stamp);
    std::lock_guard<std::mutex> lock(lock_);
    Seen& s = seen_[user];
    ++s.count;
    s.width = frame->width;
    s.height = frame->height;
    s.bits = frame->bitsPerPixel;
    if (read) {
      ++s.stamped;
      s.tag = stamp.tag;
      if (s.first_frame < 0) s.first_frame = stamp.frame;
      s.last_frame = stamp.frame;
    }
    changed_.notify_all();
    return true;
  }
  void OnEngineEvent(int, const std::string&, int) override {}
  bool WaitFor(const std::string& user, int count, DWORD timeout_ms = 10000) {
    std::unique_lock<std::mutex> lock(lock_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                             [&] { return seen_.count(user) && seen_[user].count >= count; });
  }
  std::map<std::string, Seen> seen() {
    std::lock_guard<std::mutex> lock(lock_);
    return seen_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::map<std::string, Seen> seen_;
};

}  // namespace

TEST(AgoraPictures, ReachTheCallbackPerUserRightWayUpAndBrokenOnesAreDropped) {
  std::wstring dir = zarn::test::MakeTempDir(L"agora-pictures");
  zarn::test::StandInSession session(
      dir,
      json{{"media", {{"width", 320}, {"height", 240}, {"fps", 30}}},
           {"timeline",
            {{{"at", 10}, {"event", "userJoined"}, {"uid", 2002}},
             {{"at", 10}, {"event", "userJoined"}, {"uid", 2003}, {"width", 176}, {"height", 144}, {"rotation", 180}},
             {{"at", 10}, {"event", "userJoined"}, {"uid", 2004}, {"yStride", 100}}}}});
  session.SetInThisProcess();
  zarn::CRoomContext& room = zarn::CRoomContext::GetInstance();
  room.Clear();
  room.SetUserId("1001_pc");
  room.SetPushStream({true, true});
  TArrary<PullStreamOption> pulls(3);
  const char* users[] = {"2002", "2003", "2004"};
  for (int i = 0; i < 3; ++i) *pulls.At(i) = PullStreamOption{users[i], true, true};
  room.SetPullStreams(pulls, 3);
  zarn::CurrentEngineType() = zarn::kEngineAgora;

  PictureCounter counter;
  {
    zarn::IVideoEngine* engine = zarn::CreateVideoEngine(zarn::kEngineAgora, nullptr);
    ASSERT_NE(engine, nullptr);
    engine->Start({{"roomId", "77"}, {"key", "k"}}, &counter);
    ASSERT_TRUE(counter.WaitFor("2002", 3));
    ASSERT_TRUE(counter.WaitFor("2003", 3));
    ASSERT_TRUE(counter.WaitFor("1001", 3));
    // Another engine current: pictures are dropped without work.
    zarn::CurrentEngineType() = zarn::kEngineNone;
    int before = counter.seen()["2002"].count;
    Sleep(300);
    EXPECT_LE(counter.seen()["2002"].count, before + 1) << "one may have been under way";
    zarn::CurrentEngineType() = zarn::kEngineAgora;
    engine->Stop();
    engine->Release();
  }
  std::map<std::string, PictureCounter::Seen> seen = counter.seen();
  struct Expect {
    const char* user;
    int width, height;
    uint16_t tag;
  } expected[] = {{"1001", 320, 240, 0}, {"2002", 320, 240, 2002}, {"2003", 176, 144, 2003}};
  for (const Expect& e : expected) {
    const PictureCounter::Seen& s = seen[e.user];
    EXPECT_EQ(s.width, e.width) << e.user;
    EXPECT_EQ(s.height, e.height) << e.user;
    EXPECT_EQ(s.bits, 24) << e.user;
    EXPECT_EQ(s.stamped, s.count) << e.user << ": every picture reads the right way up";
    EXPECT_EQ(s.tag, e.tag) << e.user;
    EXPECT_GT(s.last_frame, s.first_frame) << e.user << ": the pictures move on";
  }
  EXPECT_EQ(seen.count("2004"), 0u) << "a Y stride shorter than a row is never read";
  EXPECT_GT(session.Find("note", "firstFrame").size(), 3u) << "the stand-in did send 2004's pictures";
  EXPECT_EQ(session.Find("call", "release").size(), 1u);
  zarn::test::RemoveTree(dir);
}
