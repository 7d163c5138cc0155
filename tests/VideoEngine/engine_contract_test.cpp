// The contract every engine keeps through the common base, shown with an engine
// that has no SDK: all work runs on the engine's task thread, reports reach the
// callback, stop after start, switching engines, and the order of destruction.
#include <windows.h>

#include <atomic>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "VideoEngine/IVideoEngine.h"
#include "VideoEngine/RoomContext.h"
#include "tests/VideoEngine/TestEngine.h"

using zarn::CRoomContext;
using zarn::IVideoEngine;
using zarn::IVideoEngineCallback;
using zarn::VideoFrame;
using zarn::test::CTestEngine;
using zarn::test::EngineJournal;

namespace {

// The main window's side: what reached the callback.
class RecordingCallback : public IVideoEngineCallback {
 public:
  struct Frame {
    std::string user;
    int width;
    int height;
    uint32_t size;
    const uint8_t* buffer;
    uint8_t first_byte;
  };
  bool OnVideoFrame(VideoFrame* frame, const std::string& user_id) override {
    std::lock_guard<std::mutex> lock(lock_);
    frames_.push_back({user_id, frame->width, frame->height, frame->size, frame->data.get(), frame->data[0]});
    return true;
  }
  void OnEngineEvent(int kind, const std::string& user_id, int value) override {
    std::lock_guard<std::mutex> lock(lock_);
    events_.push_back(std::to_string(kind) + " " + user_id + " " + std::to_string(value));
  }
  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> lock(lock_);
    return events_;
  }
  std::vector<Frame> Frames() {
    std::lock_guard<std::mutex> lock(lock_);
    return frames_;
  }

 private:
  std::mutex lock_;
  std::vector<std::string> events_;
  std::vector<Frame> frames_;
};

// Holds an engine's task thread until opened.
class Gate {
 public:
  void Hold(CTestEngine& engine, zarn::TaskThread::TaskList list = zarn::TaskThread::kNormalList) {
    auto opened = opened_;
    auto entered = entered_;
    engine.Post(
        [opened, entered] {
          entered->set_value();
          opened->wait();
        },
        list);
    entered_future_.wait();
  }
  void Open() { open_.set_value(); }

 private:
  std::shared_ptr<std::promise<void>> entered_ = std::make_shared<std::promise<void>>();
  std::future<void> entered_future_ = entered_->get_future();
  std::promise<void> open_;
  std::shared_ptr<std::shared_future<void>> opened_ =
      std::make_shared<std::shared_future<void>>(open_.get_future().share());
};

class EngineContract : public ::testing::Test {
 protected:
  void SetUp() override { CRoomContext::GetInstance().Clear(); }
  void TearDown() override { CRoomContext::GetInstance().Clear(); }
};

}  // namespace

TEST_F(EngineContract, FactoryMakesAnEngineOnlyForTheEngineTypes) {
  for (int type : {-1, int{zarn::kEngineNone}, 5, 100})
    EXPECT_EQ(zarn::CreateVideoEngine(type, nullptr), nullptr) << "type " << type;
  // "rodi" is in every build; the engine comes up and goes again without a window.
  IVideoEngine* agora = zarn::CreateVideoEngine(zarn::kEngineAgora, nullptr);
  ASSERT_NE(agora, nullptr);
  agora->Release();
}

TEST_F(EngineContract, EverythingRunsOnTheEnginesTaskThread) {
  auto journal = std::make_shared<EngineJournal>();
  RecordingCallback callback;
  CRoomContext::GetInstance().SetUserId("1001_abc");
  IVideoEngine* engine = new CTestEngine(journal);
  CTestEngine& test = static_cast<CTestEngine&>(*engine);

  engine->Start({{"roomId", "r1"}}, &callback);
  engine->Config({{"agc", false}});
  engine->StreamConfig({{"messageType", "streamsOptions"}, {"rtcPushStream", {{"audio", true}}}});
  ASSERT_TRUE(test.Settle());  // the SDK calls back only once started
  DWORD sdk_thread = 0;
  std::thread sdk([&] {
    sdk_thread = GetCurrentThreadId();
    test.SdkUserJoined("2002");
  });
  sdk.join();
  ASSERT_TRUE(test.Settle());
  engine->Stop();
  ASSERT_TRUE(test.Settle());  // Release would drop a stop still queued
  engine->Release();

  std::vector<EngineJournal::Entry> entries = journal->Entries();
  ASSERT_EQ(entries.size(), 9u);
  std::set<DWORD> threads;
  for (size_t i = 0; i + 1 < entries.size(); ++i) threads.insert(entries[i].thread);
  EXPECT_EQ(threads.size(), 1u) << "bodies ran on more than one thread";
  EXPECT_EQ(threads.count(GetCurrentThreadId()), 0u);
  EXPECT_EQ(threads.count(sdk_thread), 0u);
  EXPECT_EQ(journal->Texts(), (std::vector<std::string>{"init", "start", "config", "audio agc=false", "push a=1 v=0",
                                                        "joined 2002", "stop", "uninit", "destroyed"}));
  EXPECT_EQ(callback.Events(), (std::vector<std::string>{"0 1001 0", "0 2002 0"}));
}

TEST_F(EngineContract, ReportsReachTheCallbackUntilStop) {
  auto journal = std::make_shared<EngineJournal>();
  RecordingCallback callback;
  CRoomContext::GetInstance().SetUserId("1001_abc");
  CTestEngine* engine = new CTestEngine(journal);
  engine->Start(nlohmann::json::object(), &callback);
  ASSERT_TRUE(engine->Settle());
  EXPECT_TRUE(engine->started());

  std::thread sdk([&] {
    engine->SdkUserJoined("2002");
    engine->SdkCameraFailed("2002");
    engine->SdkVideoFrame("2002", 4, 2, 0x11);
    engine->SdkVideoFrame("2002", 2, 2, 0x22);  // smaller: same buffer, reported at its capacity
  });
  sdk.join();
  ASSERT_TRUE(engine->Settle());

  engine->Stop();
  EXPECT_FALSE(engine->started());
  engine->SdkUserJoined("3003");
  engine->SdkVideoFrame("3003", 2, 2, 0x33);
  ASSERT_TRUE(engine->Settle());
  engine->Release();

  EXPECT_EQ(callback.Events(), (std::vector<std::string>{"0 1001 0", "0 2002 0", "2 2002 1"}));
  std::vector<RecordingCallback::Frame> frames = callback.Frames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].user, "2002");
  EXPECT_EQ(frames[0].width, 4);
  EXPECT_EQ(frames[0].size, 24u);  // rows of 12 bytes
  EXPECT_EQ(frames[0].first_byte, 0x11);
  EXPECT_EQ(frames[1].width, 2);
  EXPECT_EQ(frames[1].size, 24u);
  EXPECT_EQ(frames[1].buffer, frames[0].buffer);
  EXPECT_EQ(frames[1].first_byte, 0x22);
  // The journal still shows the stopped engine handled the SDK's report.
  EXPECT_TRUE(journal->WaitFor("joined 3003", 0));
}

TEST_F(EngineContract, SwitchingEnginesMovesTheReportsToTheNewOne) {
  auto journal_a = std::make_shared<EngineJournal>();
  auto journal_b = std::make_shared<EngineJournal>();
  RecordingCallback callback;
  CRoomContext::GetInstance().SetUserId("1001");
  CTestEngine* a = new CTestEngine(journal_a);
  CTestEngine* b = new CTestEngine(journal_b);

  // What the shell does on "start" of another engine: stop the running one,
  // start the new one. The old engine's thread is held so that its stop is
  // still queued when its SDK reports: the report, an SDK callback, runs ahead
  // of the queued stop and must still reach nobody.
  a->Start(nlohmann::json::object(), &callback);
  ASSERT_TRUE(a->Settle());
  Gate gate;
  gate.Hold(*a);
  a->Stop();
  b->Start({{"roomId", "r2"}}, &callback);
  ASSERT_TRUE(b->Settle());  // the SDK calls back only once started
  a->SdkUserJoined("2002");
  b->SdkUserJoined("3003");
  gate.Open();
  ASSERT_TRUE(a->Settle());
  ASSERT_TRUE(b->Settle());

  EXPECT_EQ(callback.Events(), (std::vector<std::string>{"0 1001 0", "0 1001 0", "0 3003 0"}));
  EXPECT_EQ(journal_a->Texts(), (std::vector<std::string>{"init", "start", "joined 2002", "stop"}));
  EXPECT_EQ(journal_b->Texts(), (std::vector<std::string>{"init", "start", "joined 3003"}));
  EXPECT_NE(journal_a->Entries()[1].thread, journal_b->Entries()[1].thread);
  EXPECT_EQ(b->Options()["roomId"], "r2");
  EXPECT_FALSE(a->Options().contains("roomId"));

  a->Release();
  b->Stop();
  b->Release();
  EXPECT_EQ(journal_b->Texts().back(), "destroyed");
}

// Release drops the commands still queued, but the release work posted after
// the drop always runs before the memory goes, as do SDK callbacks already queued.
TEST_F(EngineContract, ReleaseDropsQueuedCommandsAndRunsTheReleaseWork) {
  auto journal = std::make_shared<EngineJournal>();
  RecordingCallback callback;
  CTestEngine* engine = new CTestEngine(journal);
  Gate gate;
  gate.Hold(*engine);
  engine->Start(nlohmann::json::object(), &callback);
  engine->Config({{"agc", false}});
  engine->SdkUserJoined("2002");

  std::shared_ptr<zarn::TaskThread> thread = engine->task_thread();
  std::thread releaser([&] { engine->Release(); });
  // Posting fails once the stop has begun, that is after the drop and the release post.
  while (thread->Post([] {})) Sleep(1);
  gate.Open();
  releaser.join();
  EXPECT_EQ(journal->Texts(), (std::vector<std::string>{"init", "joined 2002", "uninit", "destroyed"}));
}

TEST_F(EngineContract, ReleaseWhileTheThreadIsBusyAndIdleStillRunsTheReleaseWork) {
  // The thread finishes its task between the drop and the release post: it
  // must still be there for the release work.
  for (int round = 0; round < 20; ++round) {
    auto journal = std::make_shared<EngineJournal>();
    CTestEngine* engine = new CTestEngine(journal);
    engine->Post([] { Sleep(1); });
    for (int i = 0; i < 5; ++i) engine->Config(nlohmann::json::object());
    engine->Release();
    std::vector<std::string> texts = journal->Texts();  // "init" may have been dropped too
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[texts.size() - 2], "uninit") << "round " << round;
    EXPECT_EQ(texts.back(), "destroyed");
  }
}

TEST_F(EngineContract, ReleaseOfAnEngineThatNeverStarted) {
  auto journal = std::make_shared<EngineJournal>();
  CTestEngine* test = new CTestEngine(journal);
  ASSERT_TRUE(test->Settle());
  IVideoEngine* engine = test;
  zarn::DeviceChangeEvent event;
  EXPECT_TRUE(engine->OnDeviceChanged(&event));  // the base answers and does nothing
  engine->Release();
  EXPECT_EQ(journal->Texts(), (std::vector<std::string>{"init", "uninit", "destroyed"}));
}

namespace {

// An engine whose destructor leaves the task thread to the base: Release
// alone must stop it while the whole engine still exists.
class NoShutdownEngine : public zarn::CBaseVideoEngine {
 public:
  explicit NoShutdownEngine(std::shared_ptr<EngineJournal> journal) : journal_(std::move(journal)) {}
  ~NoShutdownEngine() override { journal_->Add("destroyed"); }
  void Start(const nlohmann::json&, IVideoEngineCallback* callback) override { SetCallback(callback); }
  void Config(const nlohmann::json&) override {}
  void Stop() override {}
  void Init() override {}
  void Uninit() override {
    PostTask([journal = journal_] { journal->Add("uninit"); });
  }
  void SetPushStream(const zarn::PushStreamOption&) override { journal_->Add("push"); }
  void SetPullStream(const TArrary<PullStreamOption>&, int) override {}
  void ApplyAudioConfig() override {}
  bool Post(zarn::TaskThread::Task task) { return PostTask(std::move(task)); }
  // A picture from the SDK's thread.
  bool Frame(VideoFrame* frame) { return ReportVideoFrame(frame, "2002"); }

 private:
  std::shared_ptr<EngineJournal> journal_;
};

// Holds each picture inside the callback until let go.
class BlockingCallback : public IVideoEngineCallback {
 public:
  bool OnVideoFrame(VideoFrame*, const std::string&) override {
    entered_.set_value();
    leave_.get_future().wait();
    left_ = true;
    return true;
  }
  void OnEngineEvent(int, const std::string&, int) override {}
  std::promise<void> entered_;
  std::promise<void> leave_;
  std::atomic<bool> left_{false};
};

}  // namespace

TEST_F(EngineContract, ReleaseStopsTheTaskThreadBeforeAnyDestructorRuns) {
  auto journal = std::make_shared<EngineJournal>();
  auto* engine = new NoShutdownEngine(journal);
  std::promise<void> running;
  std::promise<void> go;
  std::shared_future<void> go_future = go.get_future().share();
  engine->Post([&running, go_future] {
    running.set_value();
    go_future.wait();
  });
  running.get_future().wait();
  // Queued behind the running task: run on a half-destroyed engine it would be a pure virtual call.
  engine->Post([engine] { engine->SetPushStream({}); });
  std::thread releaser([engine] { engine->Release(); });
  // Posting fails once the stop has begun, that is after the drop and the release post.
  while (engine->Post([] {})) Sleep(1);
  go.set_value();
  releaser.join();
  EXPECT_EQ(journal->Texts(), (std::vector<std::string>{"uninit", "destroyed"}));
}

TEST_F(EngineContract, ReleaseWaitsForAReportInsideTheCallback) {
  auto journal = std::make_shared<EngineJournal>();
  BlockingCallback callback;
  auto* engine = new NoShutdownEngine(journal);
  engine->Start(nlohmann::json::object(), &callback);
  VideoFrame frame;
  std::thread sdk([&] { engine->Frame(&frame); });
  callback.entered_.get_future().wait();
  std::atomic<bool> released{false};
  std::thread releaser([&] {
    engine->Release();
    released = true;
  });
  Sleep(200);
  EXPECT_FALSE(released) << "the engine went while its report was still in the callback";
  callback.leave_.set_value();
  releaser.join();
  sdk.join();
  EXPECT_TRUE(callback.left_);
  EXPECT_TRUE(released);
}
