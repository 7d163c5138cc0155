// The AnyChat engine's choices on their own, and its picture and event paths
// in this process over the stand-in BRAnyChatCore.dll.
#include <windows.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <tuple>

#include <gtest/gtest.h>

#include "VideoEngine/AnyChat/AnyChatVideoEngine.h"
#include "VideoEngine/CurrentEngine.h"
#include "VideoEngine/RoomContext.h"
#include "standins/kit/SyntheticVideo.h"
#include "tests/support/StandInSession.h"
#include "tests/support/TestPaths.h"

using nlohmann::json;
using zarn::CAnyChatVideoEngine;

namespace {

// The engine's logs and store live under "zarn-temp-dir", read once when the host link is made.
class TempDirEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    dir = zarn::test::MakeTempDir(L"anychat-engine");
    SetEnvironmentVariableW(L"zarn-temp-dir", dir.c_str());
  }
  void TearDown() override { zarn::test::RemoveTree(dir); }
  std::wstring dir;
};
TempDirEnvironment* const g_env =
    static_cast<TempDirEnvironment*>(::testing::AddGlobalTestEnvironment(new TempDirEnvironment));

}  // namespace

TEST(AnyChatChoices, MatchDevice) {
  const std::vector<QDeviceInfo> cameras = {{"USB Cam Front", "0-USB Cam Front"}, {"HD Webcam", "1-HD Webcam"}};
  const std::vector<QDeviceInfo> mics = {{"Stereo Mix (Realtek)", "0-Stereo Mix (Realtek)"},
                                         {"Mic", "1-Mic"},
                                         {"Headset(2)", "2-Headset(2)"},
                                         {"Line In (3)", "3-Line In (3)"},
                                         {"Array\xEF\xBC\x88"
                                          "4\xEF\xBC\x89",
                                          "4-Array"}};
  struct Case {
    const char* what;
    std::vector<QDeviceInfo> sdk;
    std::vector<QDeviceInfo> valid;
    std::vector<std::string> preferred;
    std::string expected;
  } cases[] = {
      {"a name part in small letters picks the second camera over the stored first",
       cameras,
       {{"USB Cam Front", "{a}"}},
       {"webcam"},
       "1-HD Webcam"},
      {"the first name part that matches wins", cameras, {}, {"nothing", "FRONT", "web"}, "0-USB Cam Front"},
      {"no name parts, no valid devices: nothing", cameras, {}, {}, ""},
      {"a stored name matches the SDK device of the same name", mics, {{"Mic", "{m}"}}, {}, "1-Mic"},
      {"... and one whose name only begins it", {mics[1]}, {{"Microphone Array", "{m}"}}, {}, "1-Mic"},
      {"a stereo mix is never chosen through the valid devices", {mics[0]}, {{"Stereo Mix (Realtek)", "{s}"}}, {}, ""},
      {"one word and an index is compared without the index", {mics[2]}, {{"USB Headset", "{h}"}}, {}, "2-Headset(2)"},
      {"... also with full-width parentheses", {mics[4]}, {{"Array", "{a}"}}, {}, "4-Array"},
      {"two words and an index are compared whole", {mics[3]}, {{"Line In", "{l}"}}, {}, ""},
      {"the newest stored device that matches wins", mics, {{"Other", "{o}"}, {"Mic", "{m}"}}, {}, "1-Mic"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CAnyChatVideoEngine::MatchDevice(c.sdk, c.valid, c.preferred), c.expected) << c.what;

  EXPECT_EQ(CAnyChatVideoEngine::FindDeviceName("1-Mic", {{"A", "1-Mic"}, {"B", "1-Mic"}}), "B");
  EXPECT_EQ(CAnyChatVideoEngine::FindDeviceName("9-X", mics), "");
  struct Text {
    const char* text;
    const char* name;
  } texts[] = {{"3-HD Webcam", "HD Webcam"}, {"Webcam", "Webcam"}, {"1-Mic-Array", "Mic-Array"}};
  for (const Text& t : texts) {
    QDeviceInfo d = CAnyChatVideoEngine::ParseDeviceText(t.text);
    EXPECT_EQ(d.name, t.name) << t.text;
    EXPECT_EQ(d.id, t.text);
  }
}

TEST(AnyChatChoices, NumbersFromOptionsMediaShapesAndLogName) {
  struct Number {
    json value;
    bool ok;
    int64_t signed_value;
    bool unsigned_ok;
    uint64_t unsigned_value;
  } numbers[] = {
      {77, true, 77, true, 77},
      {"77", true, 77, true, 77},
      {true, true, 1, true, 1},
      {nullptr, true, 0, true, 0},
      {1.5, true, 0, true, 0},
      {json::object(), true, 0, true, 0},
      {"-5", true, -5, false, 0},
      {"abc", false, 0, false, 0},
      {"12abc", false, 0, false, 0},
      {"", false, 0, false, 0},
      {"99999999999999999999", false, 0, false, 0},
  };
  for (const Number& n : numbers) {
    int64_t s = 42;
    uint64_t u = 42;
    EXPECT_EQ(CAnyChatVideoEngine::JsonToInt64(n.value, &s), n.ok) << n.value.dump();
    EXPECT_EQ(s, n.ok ? n.signed_value : 42) << n.value.dump();
    EXPECT_EQ(CAnyChatVideoEngine::JsonToUInt64(n.value, &u), n.unsigned_ok) << n.value.dump();
    EXPECT_EQ(u, n.unsigned_ok ? n.unsigned_value : 42u) << n.value.dump();
  }

  auto header = [](LONG w, LONG h, WORD bits) {
    BITMAPINFOHEADER b{};
    b.biWidth = w;
    b.biHeight = h;
    b.biBitCount = bits;
    return b;
  };
  EXPECT_TRUE(CAnyChatVideoEngine::PictureFits(header(640, 480, 32), 640 * 480 * 4));
  EXPECT_TRUE(CAnyChatVideoEngine::PictureFits(header(3, 2, 24), 2 * 12)) << "rows padded to 4 bytes";
  EXPECT_FALSE(CAnyChatVideoEngine::PictureFits(header(3, 2, 24), 2 * 9));
  EXPECT_FALSE(CAnyChatVideoEngine::PictureFits(header(640, 480, 24), 16));
  EXPECT_FALSE(CAnyChatVideoEngine::PictureFits(header(0, 480, 24), 16));
  EXPECT_FALSE(CAnyChatVideoEngine::PictureFits(header(640, 480, 8), 640 * 480));
  EXPECT_FALSE(CAnyChatVideoEngine::PictureFits(header(100000, 100000, 24), 0xffffffffu));

  auto format = [](WORD channels, WORD align, WORD bits) {
    WAVEFORMATEX f{};
    f.nChannels = channels;
    f.nBlockAlign = align;
    f.wBitsPerSample = bits;
    return f;
  };
  EXPECT_TRUE(CAnyChatVideoEngine::SoundFits(format(2, 4, 16), 3840));
  EXPECT_FALSE(CAnyChatVideoEngine::SoundFits(format(1, 0, 16), 320)) << "block alignment 0";
  EXPECT_FALSE(CAnyChatVideoEngine::SoundFits(format(2, 2, 16), 320)) << "alignment short of a frame";
  EXPECT_FALSE(CAnyChatVideoEngine::SoundFits(format(2, 4, 16), 322)) << "a partial frame";

  EXPECT_EQ(CAnyChatVideoEngine::SdkLogName("C:\\logs\\", "1001", "2002", 1700000000000, "-500", "1.3.139"),
            "C:\\logs\\acrtc-win-1001-2002-1699999999500-videoPlugin-1.3.139-log");
  EXPECT_EQ(CAnyChatVideoEngine::SdkLogName("C:\\logs\\", "1001", "", 1, "0", "1.3.139"), "");
}

namespace {

// What reached the main window: pictures per user and engine events.
class Receiver : public zarn::IVideoEngineCallback {
 public:
  struct Seen {
    int count = 0;
    int width = 0;
    int height = 0;
    uint32_t size = 0;
    int stamped = 0;
    uint16_t tag = 0;
  };
  bool OnVideoFrame(zarn::VideoFrame* frame, const std::string& user) override {
    zarn::standin::PictureStamp stamp;
    bool read = zarn::standin::SyntheticVideo::ReadStamp(frame->data.get(), frame->width, frame->height,
                                                         (frame->width * 3 + 3) / 4 * 4, true, &stamp);
    std::lock_guard<std::mutex> lock(lock_);
    Seen& s = seen_[user];
    ++s.count;
    s.width = frame->width;
    s.height = frame->height;
    s.size = frame->size;
    if (read) {
      ++s.stamped;
      s.tag = stamp.tag;
    }
    changed_.notify_all();
    return true;
  }
  void OnEngineEvent(int kind, const std::string& user, int value) override {
    std::lock_guard<std::mutex> lock(lock_);
    events_.emplace_back(kind, user, value);
    changed_.notify_all();
  }
  bool WaitFor(const std::function<bool()>& done, DWORD timeout_ms = 10000) {
    std::unique_lock<std::mutex> lock(lock_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), done);
  }
  int Pictures(const std::string& user) { return seen_.count(user) ? seen_[user].count : 0; }
  bool HasEvent(int kind, const std::string& user, int value) {
    for (const auto& e : events_)
      if (e == std::make_tuple(kind, user, value)) return true;
    return false;
  }
  std::map<std::string, Seen> seen() {
    std::lock_guard<std::mutex> lock(lock_);
    return seen_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::map<std::string, Seen> seen_;
  std::vector<std::tuple<int, std::string, int>> events_;
};

}  // namespace

TEST(AnyChatMedia, PicturesAndEventsReachTheMainWindowAndMalformedOnesAreDropped) {
  std::wstring dir = zarn::test::MakeTempDir(L"anychat-pictures");
  zarn::test::StandInSession session(
      dir, json{{"media", {{"width", 320}, {"height", 240}, {"fps", 20}, {"frameMs", 20}}},
                {"login", {{"uid", 5001}}},
                {"timeline",
                 {{{"at", 10}, {"event", "userJoined"}, {"uid", 2002}, {"name", "2002_pc"}},
                  {{"at", 200}, {"event", "badPicture"}, {"uid", 2002}, {"width", 640}, {"height", 480}, {"size", 64}},
                  {{"at", 210}, {"event", "badAudio"}, {"uid", 2002}, {"blockAlign", 0}},
                  // Late enough for the own camera's first pictures on a loaded machine.
                  {{"at", 6000}, {"event", "cameraFailed"}}}}});
  session.SetInThisProcess();
  zarn::CRoomContext& room = zarn::CRoomContext::GetInstance();
  room.Clear();
  room.SetUserId("1001_pc");
  room.SetPushStream({true, true});
  TArrary<PullStreamOption> pulls(1);
  *pulls.At(0) = PullStreamOption{"2002", true, true};
  room.SetPullStreams(pulls, 1);
  zarn::CurrentEngineType() = zarn::kEngineAnyChat;

  Receiver receiver;
  zarn::IVideoEngine* engine = zarn::CreateVideoEngine(zarn::kEngineAnyChat, nullptr);
  ASSERT_NE(engine, nullptr);
  engine->Start({{"roomId", 77}}, &receiver);
  ASSERT_TRUE(
      receiver.WaitFor([&] { return receiver.Pictures("2002") >= 3 && receiver.Pictures("1001") >= 3; }, 30000));
  ASSERT_TRUE(receiver.WaitFor([&] { return receiver.HasEvent(zarn::kEventCameraState, "1001", 1); }, 30000))
      << "the own camera's failure reaches the main window";
  EXPECT_TRUE(receiver.HasEvent(zarn::kEventUserJoined, "1001", 0));
  EXPECT_TRUE(receiver.HasEvent(zarn::kEventUserJoined, "2002", 0));
  engine->Stop();
  engine->Release();

  std::map<std::string, Receiver::Seen> seen = receiver.seen();
  for (const auto& [user, tag] : {std::make_pair(std::string("1001"), 0), std::make_pair(std::string("2002"), 2002)}) {
    const Receiver::Seen& s = seen[user];
    EXPECT_EQ(s.width, 320) << user << ": the malformed 640x480 picture never arrived";
    EXPECT_EQ(s.height, 240) << user;
    EXPECT_EQ(s.stamped, s.count) << user;
    EXPECT_EQ(s.tag, tag) << user;
  }
  EXPECT_EQ(session.Find("note", "badPicture").size(), 1u);
  EXPECT_EQ(session.Find("note", "badAudio").size(), 1u) << "and the sound block of alignment 0 did not crash";
  EXPECT_EQ(session.Find("call", "BRAC_Release").size(), 1u);
  zarn::test::RemoveTree(dir);
}

namespace {

bool IsCall(const json& line, const char* name) {
  return line.value("kind", "") == "call" && line.value("name", "") == name;
}

}  // namespace

namespace {

// Room 77 in this process, where user 2002 joins just after the own user and
// leaves 4 s later; his pull option has audio on and video off. name is what
// the SDK calls him ("" for a user it gives no name).
struct LeavingUserRoom {
  explicit LeavingUserRoom(const std::string& name)
      : dir(zarn::test::MakeTempDir(L"anychat-left")),
        session(dir, json{{"login", {{"uid", 5001}}},
                          {"timeline",
                           {{{"at", 10}, {"event", "userJoined"}, {"uid", 2002}, {"name", name}},
                            {{"at", 4000}, {"event", "userLeft"}, {"uid", 2002}}}}}) {}
  ~LeavingUserRoom() { zarn::test::RemoveTree(dir); }

  // Runs the engine until the main window hears user 2002 leave as left_as; false when it never does.
  bool Run(const std::string& left_as) {
    session.SetInThisProcess();
    zarn::CRoomContext& room = zarn::CRoomContext::GetInstance();
    room.Clear();
    room.SetUserId("1001_pc");
    TArrary<PullStreamOption> pulls(1);
    *pulls.At(0) = PullStreamOption{"2002", true, false};
    room.SetPullStreams(pulls, 1);
    zarn::CurrentEngineType() = zarn::kEngineAnyChat;
    zarn::IVideoEngine* engine = zarn::CreateVideoEngine(zarn::kEngineAnyChat, nullptr);
    if (!engine) return false;
    engine->Start({{"roomId", 77}}, &receiver);
    const bool left = receiver.WaitFor([&] { return receiver.HasEvent(zarn::kEventUserLeft, left_as, 0); }, 20000);
    engine->Stop();
    engine->Release();
    return left;
  }
  // His own streams the SDK was asked to close after he left.
  std::pair<int, int> ClosedAfterHeLeft() {
    std::vector<json> lines = session.Lines();
    int leave = -1;
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i].value("kind", "") == "callback" && lines[i]["args"].is_object() &&
          lines[i]["args"].value("id", 0) == kBracMsgUserJoinLeave && lines[i]["args"].value("lParam", 1) == 0)
        leave = static_cast<int>(i);
    if (leave < 0) return {-1, -1};
    int closed_audio = 0, closed_video = 0;
    for (size_t i = static_cast<size_t>(leave); i < lines.size(); ++i) {
      if (!lines[i]["args"].is_object() || lines[i]["args"].value("user", int64_t{0}) != 2002) continue;
      closed_audio += IsCall(lines[i], "BRAC_UserSpeakControl") && lines[i]["args"]["open"] == false;
      closed_video += IsCall(lines[i], "BRAC_UserCameraControl") && lines[i]["args"]["open"] == false;
    }
    return {closed_audio, closed_video};
  }

  std::wstring dir;
  zarn::test::StandInSession session;
  Receiver receiver;
};

}  // namespace

TEST(AnyChatMedia, UserWhoLeftIsReportedByTheNameKeptAtHisJoinAndHisAudioCloses) {
  LeavingUserRoom room("2002_pc");
  EXPECT_TRUE(room.Run("2002")) << "the main window hears who left";
  EXPECT_TRUE(room.receiver.HasEvent(zarn::kEventUserJoined, "2002", 0));
  EXPECT_FALSE(room.receiver.HasEvent(zarn::kEventUserLeft, "", 0)) << "never a user without an id";
  // His pull option had audio on and video off: only the audio is closed.
  EXPECT_EQ(room.ClosedAfterHeLeft(), std::make_pair(1, 0));
}

// The SDK never gave his name: he is reported by his AnyChat id.
TEST(AnyChatMedia, UserWhoseNameWasNeverKnownIsReportedLeftByHisId) {
  LeavingUserRoom room("");
  EXPECT_TRUE(room.Run("2002")) << "the main window hears that he left";
  EXPECT_FALSE(room.receiver.HasEvent(zarn::kEventUserLeft, "", 0)) << "never a user without an id";
}

// Release may come without Stop: the periodic quality report must be gone
// before the SDK is released (here a release that takes 3.5 s, longer than a
// report period). The service drops the login first (a failed login result),
// so the engine's release logs nothing out and the report still knows users.
TEST(AnyChatLifetime, ReleaseWithoutStopAsksAReleasedSdkNothing) {
  std::wstring dir = zarn::test::MakeTempDir(L"anychat-release");
  zarn::test::StandInSession session(
      dir, json{{"login", {{"uid", 5001}}},
                {"calls", {{"BRAC_Release", {{"delayMs", 3500}}}}},
                {"timeline", {{{"at", 200}, {"event", "notify"}, {"id", 1226}, {"wParam", 5001}, {"lParam", 5}}}}});
  session.SetInThisProcess();
  zarn::CRoomContext& room = zarn::CRoomContext::GetInstance();
  room.Clear();
  room.SetUserId("1001_pc");
  zarn::CurrentEngineType() = zarn::kEngineAnyChat;

  Receiver receiver;
  zarn::IVideoEngine* engine = zarn::CreateVideoEngine(zarn::kEngineAnyChat, nullptr);
  ASSERT_NE(engine, nullptr);
  engine->Start({{"roomId", 77}}, &receiver);
  auto quality_query = [](const json& j) {
    return IsCall(j, "BRAC_QueryUserState") && j["args"].value("info", 0) == kBracUserInfoNetQuality;
  };
  // A report after the login was dropped: the timer runs on.
  auto dropped_login = [](const json& j) {
    return j.value("kind", "") == "callback" && j["args"].is_object() && j["args"].value("id", 0) == kBracMsgLogin &&
           j["args"].value("lParam", 0) != 0;
  };
  bool reporting = false;
  for (DWORD start = GetTickCount(); !reporting && GetTickCount() - start < 20000; Sleep(20)) {
    bool dropped = false;
    for (const json& j : session.Lines()) {
      dropped = dropped || dropped_login(j);
      reporting = reporting || (dropped && quality_query(j));
    }
  }
  engine->Release();
  ASSERT_TRUE(reporting) << "the quality report ran after the login was dropped";
  std::vector<json> lines = session.Lines();
  int releasing = -1;
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].value("kind", "") == "note" && lines[i].value("name", "") == "releasing")
      releasing = static_cast<int>(i);
  ASSERT_GE(releasing, 0);
  for (size_t i = static_cast<size_t>(releasing); i < lines.size(); ++i)
    EXPECT_FALSE(quality_query(lines[i])) << "asked while released: " << lines[i].dump();
  EXPECT_EQ(session.Find("call", "BRAC_Release").size(), 1u);
  zarn::test::RemoveTree(dir);
}
