// The Tern engine's choices on their own, and its media path in this process
// over the stand-in TernMedia.dll.
#include <windows.h>

#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include <gtest/gtest.h>

#include "Util/OwnedThread.h"
#include "Util/WinHandle.h"
#include "VideoEngine/IVideoEngine.h"
#include "VideoEngine/RoomContext.h"
#include "VideoEngine/Tern/TernEngine.h"
#include "standins/kit/SyntheticVideo.h"
#include "tests/support/StandInSession.h"
#include "tests/support/TestPaths.h"

using nlohmann::json;
using zarn::TernEngine;
namespace sdk = TernMediaSdk;

namespace {

// gtest calls SetUp once before the first test and TearDown once after the last. SetUp makes a
// temporary folder and puts its path in this process's environment under zarn-temp-dir. TearDown
// deletes the folder and everything in it.
class TempDirEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    dir = zarn::test::MakeTempDir(L"tern-engine");
    SetEnvironmentVariableW(L"zarn-temp-dir", dir.c_str());
  }
  void TearDown() override { zarn::test::RemoveTree(dir); }
  std::wstring dir;
};
// The initializer runs during static initialization, so the environment is registered before the
// tests run. gtest owns the object passed to AddGlobalTestEnvironment. The pointer kept here only
// gives access to dir.
TempDirEnvironment* const g_env =
    static_cast<TempDirEnvironment*>(::testing::AddGlobalTestEnvironment(new TempDirEnvironment));

// The value-initialized record starts all zero. Copying at most size minus one bytes leaves the
// last byte of name and id zero, so a long text is cut short but still ends in a terminator.
sdk::DeviceInfo Device(const char* name, const char* id, bool flag = false) {
  sdk::DeviceInfo d{};
  strncpy(d.name, name, sizeof d.name - 1);
  strncpy(d.id, id, sizeof d.id - 1);
  d.flag = flag ? 1 : 0;
  return d;
}

}  // namespace

// Read together, the cases set an order of precedence. Preferred names come first and apply to
// cameras only. Next come stored entries, taken in the store's order and matched regardless of
// letter case, and for microphones a stored stereo mix is skipped. Then comes the flagged device,
// then the first device. With no devices the result is empty.
TEST(TernChoices, PickDevice) {
  const std::vector<sdk::DeviceInfo> cameras = {Device("Front", "cam-a"), Device("Web", "cam-b", true),
                                                Device("Web", "cam-c")};
  const std::vector<sdk::DeviceInfo> mics = {Device("Mic One", "{0.0.1.00000000}.{aaaa-1111}"),
                                             Device("Mic Two", "{0.0.1.00000000}.{bbbb-2222}", true),
                                             Device("Stereo Mix", "{0.0.1.00000000}.{cccc-3333}")};
  // Each case pairs what the SDK lists with the preferred names and stored entries. expected is
  // the id that should be picked, and is empty when nothing should be.
  struct Case {
    const char* what;
    int kind;
    std::vector<sdk::DeviceInfo> devices;
    std::vector<std::string> preferred;
    std::vector<QDeviceInfo> stored;
    std::string expected;
  } cases[] = {
      {"two preferred names: the second decides", kDeviceCamera, cameras, {"Front", "Web"}, {}, "cam-c"},
      {"a preferred name beats the store", kDeviceCamera, cameras, {"Front"}, {{"Web", "CAM-B"}}, "cam-a"},
      {"no preferred name matches: the stored camera, any case",
       kDeviceCamera,
       cameras,
       {"Back"},
       {{"Web", "CAM-C"}},
       "cam-c"},
      {"nothing stored: the flagged camera", kDeviceCamera, cameras, {}, {}, "cam-b"},
      {"nothing flagged: the first", kDeviceCamera, {cameras[0], cameras[2]}, {}, {}, "cam-a"},
      {"no device: empty", kDeviceCamera, {}, {"Front"}, {{"Front", "cam-a"}}, ""},
      {"preferred names are for cameras only", kDeviceMic, mics, {"Mic One"}, {}, "{0.0.1.00000000}.{bbbb-2222}"},
      {"a stored upper-case GUID inside the endpoint id, lower-cased",
       kDeviceMic,
       mics,
       {},
       {{"Mic One", "{AAAA-1111}"}},
       "{0.0.1.00000000}.{aaaa-1111}"},
      {"the store's order decides",
       kDeviceMic,
       mics,
       {},
       {{"Mic Two", "{bbbb-2222}"}, {"Mic One", "{aaaa-1111}"}},
       "{0.0.1.00000000}.{bbbb-2222}"},
      {"a stored stereo mix is passed over",
       kDeviceMic,
       mics,
       {},
       {{"Stereo Mix (Realtek)", "{cccc-3333}"}},
       "{0.0.1.00000000}.{bbbb-2222}"},
      {"a speaker matches by contained GUID",
       kDeviceSpeaker,
       mics,
       {},
       {{"Speakers", "{CCCC-3333}"}},
       "{0.0.1.00000000}.{cccc-3333}"},
      {"another kind lists nothing", 8, {}, {}, {}, ""},
  };
  // Streaming c.what names the failing case, because the loop shares a single test.
  for (const Case& c : cases)
    EXPECT_EQ(TernEngine::PickDevice(c.kind, c.devices, c.preferred, c.stored), c.expected) << c.what;
}

// The expectations mean two bytes per sample per channel. For example, 640 bytes over 2 channels
// gives 640 / (2 × 2) = 160, and over 1 channel gives 320. Zero or negative bytes or channels give
// 0, and so do 256 channels.
TEST(TernChoices, AudioBlocksWithoutChannelsHaveNoSamples) {
  struct Case {
    int32_t bytes, channels;
    uint32_t samples;
  } cases[] = {{640, 1, 320}, {640, 2, 160}, {640, 0, 0}, {640, -2, 0}, {0, 1, 0}, {-4, 1, 0}, {640, 256, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(TernEngine::AudioSamples(c.bytes, c.channels), c.samples) << c.bytes << " bytes, " << c.channels;
  // The own stream id joins the own id and the room id after the prefix s-win-.
  EXPECT_EQ(TernEngine::OwnStreamId("1001", "77"), "s-win-1001-77");
}

namespace {

// What reached the main window: pictures per user (with the stamp's tag) and events.
class Recorder : public zarn::IVideoEngineCallback {
 public:
  // The row stride is the frame's byte size divided by its height, so padded rows are read
  // correctly. The stamp is read outside the lock. The picture count rises even when no stamp is
  // read, but a tag is recorded only when the read succeeds.
  bool OnVideoFrame(zarn::VideoFrame* frame, const std::string& user) override {
    zarn::standin::PictureStamp stamp;
    bool read = zarn::standin::SyntheticVideo::ReadStamp(frame->data.get(), frame->width, frame->height,
                                                         static_cast<int>(frame->size / frame->height), true, &stamp);
    std::lock_guard<std::mutex> lock(lock_);
    ++pictures_[user];
    if (read) tags_[user].insert(stamp.tag);
    changed_.notify_all();
    return true;
  }
  // The events go into a set, so repeats collapse and the order is lost. Tests check only whether
  // a kind:user:value text is present.
  void OnEngineEvent(int kind, const std::string& user, int value) override {
    std::lock_guard<std::mutex> lock(lock_);
    events_.insert(std::to_string(kind) + ":" + user + ":" + std::to_string(value));
  }
  // The predicate form handles spurious wake-ups as well as a count that was reached before the
  // wait began. operator[] adds a zero entry for a user not seen yet. The result is false when the
  // timeout runs out.
  bool WaitFor(const std::string& user, int count, DWORD timeout_ms = 10000) {
    std::unique_lock<std::mutex> lock(lock_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return pictures_[user] >= count; });
  }
  std::map<std::string, std::set<uint16_t>> tags() {
    std::lock_guard<std::mutex> lock(lock_);
    return tags_;
  }
  std::set<std::string> events() {
    std::lock_guard<std::mutex> lock(lock_);
    return events_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::map<std::string, int> pictures_;
  std::map<std::string, std::set<uint16_t>> tags_;
  std::set<std::string> events_;
};

}  // namespace

TEST(TernMedia, PicturesReachTheWindowTaggedWithTheirUserAndSoundWithoutChannelsIsDropped) {
  std::wstring dir = zarn::test::MakeTempDir(L"tern-media");
  // The timeline makes three users start publishing with their own streams. It then sends two bad
  // audio events, one for user 2002 and one for uid 0. Later checks expect both of these to come
  // back as audio blocks with zero channels.
  zarn::test::StandInSession session(
      dir, json{{"timeline",
                 {{{"at", 20}, {"event", "startPublish"}, {"uid", 2002}, {"stream", "s-2002"}},
                  {{"at", 30}, {"event", "startPublish"}, {"uid", 3003}, {"stream", "s-3003"}},
                  {{"at", 40}, {"event", "startPublish"}, {"uid", 4004}, {"stream", "s-4004"}},
                  {{"at", 300}, {"event", "badAudio"}, {"uid", 2002}},
                  {{"at", 320}, {"event", "badAudio"}, {"uid", 0}}}}});
  session.SetInThisProcess();
  // The room context is a process-wide singleton. It is cleared here, and again at the end, so
  // that state from one test does not reach another.
  zarn::CRoomContext& room = zarn::CRoomContext::GetInstance();
  room.Clear();
  room.SetUserId("1001_pc");
  // Each listed user is added to the room and given a pull entry, so the engine plays all three
  // published streams.
  const char* users[] = {"2002", "3003", "4004"};
  TArrary<PullStreamOption> pulls(3);
  for (int i = 0; i < 3; ++i) {
    room.AddUser(users[i], 2);
    *pulls.At(i) = PullStreamOption{users[i], true, true};
  }
  room.SetPushStream({true, true});
  room.SetPullStreams(pulls, 3);

  Recorder recorder;
  zarn::IVideoEngine* engine = zarn::CreateVideoEngine(zarn::kEngineTern, nullptr);
  ASSERT_NE(engine, nullptr);
  engine->Start({{"roomId", "77"}}, &recorder);
  // The third user needs a third player: the slots made before keep their
  // places, which the SDK holds as the contexts of their media.
  for (const char* user : users) EXPECT_TRUE(recorder.WaitFor(user, 3)) << user;
  // The own pictures arrive under 1001, the id without its _pc suffix.
  EXPECT_TRUE(recorder.WaitFor("1001", 3));
  // The assertion treats any negative result as the note never arriving. The test then waits for
  // the local-audio block with zero channels before it counts.
  ASSERT_GE(session.WaitFor([](const json& j) {
    return j.value("name", "") == "handBack" && j["args"]["kind"] == sdk::kLocalAudio && j["args"]["channels"] == 0;
  }),
            0);
  // Both blocks without channels reached the engine and were handed back: the process lives on.
  int bad_back = 0;
  // A block is counted if it is remote or local audio with zero channels. One such block came from
  // a remote user and one from uid 0, so the expected total is two.
  for (const json& note : session.Find("note", "handBack")) {
    int kind = note["args"]["kind"];
    bad_back += (kind == sdk::kRemoteAudio || kind == sdk::kLocalAudio) && note["args"]["channels"] == 0;
  }
  EXPECT_EQ(bad_back, 2);
  engine->Stop();
  engine->Release();

  std::map<std::string, std::set<uint16_t>> tags = recorder.tags();
  EXPECT_EQ(tags["2002"], std::set<uint16_t>{2002}) << "the remote user's pictures, by his id";
  EXPECT_EQ(tags["3003"], std::set<uint16_t>{3003});
  EXPECT_EQ(tags["4004"], std::set<uint16_t>{4004});
  EXPECT_EQ(tags["1001"], std::set<uint16_t>{0}) << "the own camera's, by the bare own id";
  std::set<std::string> events = recorder.events();
  EXPECT_TRUE(events.count("0:1001:0")) << "own join";
  EXPECT_TRUE(events.count("0:2002:0")) << "a listed user who publishes is in the room";
  // Start, Stop and Release together must shut the SDK down exactly once.
  EXPECT_EQ(session.Find("call", "UnInitMediaSdk").size(), 1u);
  room.Clear();
  zarn::test::RemoveTree(dir);
}

// The capture's and every player's deliveries hand media back on threads of
// their own; here several threads hand back the same blocks at the same time.
TEST(TernStandIn, MediaHandedBackOnSeveralThreadsIsNotedOncePerKindSenderAndChannels) {
  std::wstring dir = zarn::test::MakeTempDir(L"tern-hand-back");
  zarn::test::StandInSession session(dir, json::object());
  session.SetInThisProcess();
  constexpr int kThreads = 8;
  // Every thread sends the same senders, 0 through 19999, so each block is handed back 8 times in
  // all.
  constexpr int kSenders = 20000;
  ASSERT_EQ(sdk::InitMediaSdk(), 0);
  sdk::IRtcCapture* capture = sdk::CreateRtcCapture();
  ASSERT_NE(capture, nullptr);
  // The event is manual-reset and starts unsignalled. One SetEvent releases every waiting thread
  // together, which makes the hand-backs overlap as much as possible.
  zarn::UniqueHandle go(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  std::vector<std::unique_ptr<zarn::OwnedThread>> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.push_back(std::make_unique<zarn::OwnedThread>());
    // The lambda captures by reference. go and capture must therefore outlive the threads, which
    // the Join calls below ensure.
    ASSERT_TRUE(threads.back()->Start(
        [&] {
          WaitForSingleObject(go.get(), INFINITE);
          for (int i = 0; i < kSenders; ++i) {
            sdk::MediaData data{};
            data.kind = sdk::kRemoteAudio;
            data.sender = static_cast<uint32_t>(i);
            data.channels = 1;
            capture->ReturnMediaData(data);
          }
        },
        L"hand back"));
  }
  SetEvent(go.get());
  for (auto& thread : threads) ASSERT_TRUE(thread->Join(120000));
  // The capture is uninitialized before the SDK is shut down, and the notes are read only after
  // both are done.
  capture->Uninit();
  sdk::UnInitMediaSdk();
  std::set<int64_t> senders;
  for (const json& note : session.Find("note", "handBack")) senders.insert(note["args"]["uid"].get<int64_t>());
  // There are 8 × 20000 hand-backs but 20000 notes. This only holds if repeated hand-backs of the
  // same kind, sender and channels are noted once, even when they race.
  EXPECT_EQ(session.Find("note", "handBack").size(), static_cast<size_t>(kSenders)) << "one note per block";
  EXPECT_EQ(senders.size(), static_cast<size_t>(kSenders));
  zarn::test::RemoveTree(dir);
}
