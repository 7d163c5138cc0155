// The Zego engine's device choice, and its picture path over the stand-in SDK in this process.
#include <windows.h>

#include <condition_variable>
#include <map>
#include <mutex>

#include <gtest/gtest.h>

#include "VideoEngine/CurrentEngine.h"
#include "VideoEngine/RoomContext.h"
#include "VideoEngine/Zego/ZegoEngine.h"
#include "standins/kit/SyntheticVideo.h"
#include "tests/support/StandInSession.h"
#include "tests/support/TestPaths.h"

using nlohmann::json;
using zarn::CZegoEngine;

// The cases set an order of choice. A preferred name matches if it appears in the device name in
// any letter case, so "headset" matches "USB HEADSET MIC". Then a valid id matches if it appears
// in the SDK id in any letter case. If nothing matches, the first device is taken. A valid entry
// named as a stereo mix is skipped for microphones only.
TEST(ZegoChoice, PreferredNamesThenValidIdsThenTheFirst) {
  const QDeviceInfo mic1{"Mic One", "{0.0.1}.{aaaa-1111}"}, mic2{"USB HEADSET MIC", "{0.0.1}.{bbbb-2222}"};
  struct Case {
    const char* what;
    int kind;
    std::vector<QDeviceInfo> sdk;
    std::vector<std::string> preferred;
    std::vector<QDeviceInfo> valid;
    std::string want_id;
  } cases[] = {
      {"a preferred name in small letters picks the second device", kDeviceMic, {mic1, mic2}, {"headset"}, {}, mic2.id},
      {"the valid id, in other letter case, inside the SDK id",
       kDeviceMic,
       {mic1, mic2},
       {"nothing"},
       {{"Headset", "{BBBB-2222}"}},
       mic2.id},
      {"a valid stereo mix is never the valid microphone",
       kDeviceMic,
       {mic1, mic2},
       {},
       {{"Stereo Mix", "{bbbb-2222}"}},
       mic1.id},
      {"a stereo mix is a valid camera all the same",
       kDeviceCamera,
       {mic1, mic2},
       {},
       {{"Stereo Mix", "{bbbb-2222}"}},
       mic2.id},
      {"names before valid ids", kDeviceMic, {mic1, mic2}, {"one"}, {{"x", "bbbb"}}, mic1.id},
      {"an empty preferred name matches the first", kDeviceSpeaker, {mic2, mic1}, {""}, {}, mic2.id},
      {"nothing from the SDK: nothing", kDeviceCamera, {}, {"one"}, {{"x", "aaaa"}}, ""},
  };
  // Only the id of the chosen device is compared, and an empty id means no device was chosen.
  for (const Case& c : cases)
    EXPECT_EQ(CZegoEngine::ChooseDevice(c.kind, c.sdk, c.preferred, c.valid).id, c.want_id) << c.what;

  // When the key holds a text, the list is left unchanged. When it holds an array, the list is
  // replaced by the array's text elements: the 1 is skipped and "old" is gone, giving a then b.
  std::vector<std::string> names = {"old"};
  CZegoEngine::ReadNames(json{{"videoDevices", "cam"}}, "videoDevices", names);
  EXPECT_EQ(names, std::vector<std::string>{"old"}) << "a text is not a list";
  CZegoEngine::ReadNames(json{{"videoDevices", {"a", 1, "b"}}}, "videoDevices", names);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(CZegoEngine::BareUserId("1001_pc"), "1001");
  // The expected text nests the given fields under M. Its keys come out in sorted order, which is
  // how nlohmann::json prints an object by default.
  EXPECT_EQ(CZegoEngine::EventLogText({{"func", "CZegoEngine::OnInitSDK"}, {"error", 0}}),
            R"({"E":0,"M":{"error":0,"func":"CZegoEngine::OnInitSDK"},"T":"I"})");
}

namespace {

// What reached the main window: per user the pictures' shape and stamps.
class PictureCounter : public zarn::IVideoEngineCallback {
 public:
  // width, height and bits hold the values of the latest picture. tags counts pictures for each
  // stamp tag read.
  struct Seen {
    int count = 0;
    int width = 0;
    int height = 0;
    uint16_t bits = 0;
    int stamped = 0;  // pictures whose stamp read back the right way up
    std::map<uint16_t, int> tags;
  };
  // Each pixel is taken as 4 bytes, with rows packed and no padding, and its first three bytes are
  // copied. For example, a 320 × 240 frame gives a 230400-byte buffer with a stride of 960.
  bool OnVideoFrame(zarn::VideoFrame* frame, const std::string& user) override {
    // 32-bit rows to the 24-bit rows the stamp reader takes.
    std::vector<uint8_t> bgr(static_cast<size_t>(frame->width) * frame->height * 3);
    for (int i = 0; i < frame->width * frame->height; ++i)
      for (int k = 0; k < 3; ++k) bgr[i * 3 + k] = frame->data.get()[i * 4 + k];
    zarn::standin::PictureStamp stamp;
    bool read = zarn::standin::SyntheticVideo::ReadStamp(bgr.data(), frame->width, frame->height, frame->width * 3,
                                                         true, &stamp);
    std::lock_guard<std::mutex> lock(lock_);
    Seen& s = seen_[user];
    ++s.count;
    s.width = frame->width;
    s.height = frame->height;
    s.bits = frame->bitsPerPixel;
    if (read) {
      ++s.stamped;
      ++s.tags[stamp.tag];
    }
    changed_.notify_all();
    return true;
  }
  void OnEngineEvent(int kind, const std::string& user, int value) override {
    std::lock_guard<std::mutex> lock(lock_);
    events_.push_back(std::to_string(kind) + "|" + user + "|" + std::to_string(value));
  }
  // The count check runs first, so waiting for a user who never appears does not create an entry.
  // Without this, the later checks that 2003 and 2004 are absent would fail.
  bool WaitFor(const std::string& user, int count, DWORD timeout_ms = 10000) {
    std::unique_lock<std::mutex> lock(lock_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                             [&] { return seen_.count(user) && seen_[user].count >= count; });
  }
  std::map<std::string, Seen> seen() {
    std::lock_guard<std::mutex> lock(lock_);
    return seen_;
  }
  // A vector keeps arrival order, so events[0] is the first event the engine reported.
  std::vector<std::string> events() {
    std::lock_guard<std::mutex> lock(lock_);
    return events_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::map<std::string, Seen> seen_;
  std::vector<std::string> events_;
};

}  // namespace

TEST(ZegoPictures, ReachTheCallbackUnderTheirUsersAndOthersAreDropped) {
  std::wstring dir = zarn::test::MakeTempDir(L"zego-pictures");
  // Four users are present. 2003 sends bad lengths, 2004 is not in the pull list but still
  // renders, and 2005 pads its rows by 16.
  zarn::test::StandInSession session(dir, json{{"media", {{"width", 320}, {"height", 240}, {"fps", 30}}},
                                               {"present",
                                                {{{"uid", 2002}, {"userId", "2002_pc"}},
                                                 {{"uid", 2003}, {"userId", "2003_pc"}, {"badLength", true}},
                                                 {{"uid", 2004}, {"userId", "2004_pc"}, {"renderUnplayed", true}},
                                                 {{"uid", 2005}, {"userId", "2005_pc"}, {"rowPadding", 16}}}}});
  session.SetInThisProcess();
  zarn::CRoomContext& room = zarn::CRoomContext::GetInstance();
  room.Clear();
  room.SetUserId("1001_pc");
  room.SetPushStream({true, true});
  TArrary<PullStreamOption> pulls(3);
  *pulls.At(0) = PullStreamOption{"2002", true, true};
  *pulls.At(1) = PullStreamOption{"2003", true, true};
  *pulls.At(2) = PullStreamOption{"2005", true, true};
  room.SetPullStreams(pulls, 3);
  // The engine's pictures pass only while the current engine type is Zego. The block below checks
  // this by switching the type away and then back.
  zarn::CurrentEngineType() = zarn::kEngineZego;

  PictureCounter counter;
  {
    zarn::IVideoEngine* engine = zarn::CreateVideoEngine(zarn::kEngineZego, nullptr);
    ASSERT_NE(engine, nullptr);
    engine->Start({{"userId", "1001_pc"}, {"roomId", "77"}}, &counter);
    ASSERT_TRUE(counter.WaitFor("2002", 5));
    ASSERT_TRUE(counter.WaitFor("1001", 5));
    ASSERT_TRUE(counter.WaitFor("2005", 5)) << "pictures whose rows are padded are shown";
    // Another engine current: pictures are dropped.
    zarn::CurrentEngineType() = zarn::kEngineNone;
    int before = counter.seen()["2002"].count;
    Sleep(300);
    // One picture may already be past the check when the type changes, so one more is allowed.
    EXPECT_LE(counter.seen()["2002"].count, before + 1) << "one may have been under way";
    // The type is restored before Stop, so shutdown runs as it would for the current engine.
    zarn::CurrentEngineType() = zarn::kEngineZego;
    engine->Stop();
    engine->Release();
  }
  std::map<std::string, PictureCounter::Seen> seen = counter.seen();
  for (const char* user : {"1001", "2002", "2005"}) {
    const PictureCounter::Seen& s = seen[user];
    EXPECT_EQ(s.width, 320) << user;
    EXPECT_EQ(s.height, 240) << user;
    EXPECT_EQ(s.bits, 32) << user;
    // The flag passed to ReadStamp, together with a successful read for every picture, shows that
    // no picture was delivered bottom-up.
    EXPECT_EQ(s.stamped, s.count) << user << ": every picture reads the right way up";
  }
  // Every own picture carries tag 0, so a frame from an unplayed stream was not passed off as the
  // user's own.
  EXPECT_EQ(seen["1001"].tags, (std::map<uint16_t, int>{{0, seen["1001"].count}}))
      << "no picture of a stream that is not played passes as the own";
  EXPECT_EQ(seen["2002"].tags, (std::map<uint16_t, int>{{2002, seen["2002"].count}}));
  // PictureCounter reads rows packed at width × 4 bytes. The stamp could only read back if the
  // engine removed 2005's 16 bytes of padding from each row.
  EXPECT_EQ(seen["2005"].tags, (std::map<uint16_t, int>{{2005, seen["2005"].count}})) << "the padding is left out";
  EXPECT_EQ(seen.count("2003"), 0u) << "a picture shorter than width x 4 x height is dropped";
  EXPECT_EQ(seen.count("2004"), 0u);
  // The own pictures never appear under the id with the _pc suffix.
  EXPECT_EQ(seen.count("1001_pc"), 0u);
  // At least four first-frame notes show that the session did send pictures for 2003 and 2004.
  // Their absence from seen therefore comes from the engine dropping them.
  EXPECT_GE(session.Find("note", "firstFrame").size(), 4u) << "the stand-in did send 2003's and 2004's pictures";
  EXPECT_EQ(session.Find("call", "UnInitSDK").size(), 1u);
  std::vector<std::string> events = counter.events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0], "0|1001|0") << "the own user enters under the bare id";
  zarn::test::RemoveTree(dir);
}
