// Engine selection and the rtc commands, in-process, over engines that record
// what they are asked to do.
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Util/StoreEvents.h"
#include "VideoEngine/CurrentEngine.h"
#include "VideoEngine/RoomContext.h"
#include "apps/MainWindow.h"

using nlohmann::json;
using namespace zarn;

namespace {

class RecordingEngine : public IVideoEngine {
 public:
  RecordingEngine(int type, std::vector<std::string>* calls) : type_(type), calls_(calls) {}
  void Release() override {
    calls_->push_back(std::to_string(type_) + " Release");
    delete this;
  }
  void Start(const json&, IVideoEngineCallback* callback) override {
    calls_->push_back(std::to_string(type_) + (callback ? " Start" : " Start without callback"));
  }
  void Config(const json&) override { calls_->push_back(std::to_string(type_) + " Config"); }
  void Stop() override { calls_->push_back(std::to_string(type_) + " Stop"); }
  void StreamConfig(const json&) override { calls_->push_back(std::to_string(type_) + " StreamConfig"); }
  bool OnDeviceChanged(DeviceChangeEvent*) override { return true; }

 private:
  ~RecordingEngine() override = default;
  int type_;
  std::vector<std::string>* calls_;
};

class EngineSelection : public ::testing::Test {
 protected:
  void SetUp() override {
    CRoomContext::GetInstance().Clear();
    // Engines 0 to 2; "tern" is missing, as on Windows XP.
    window_ = std::make_unique<MainWindow>(GetModuleHandleW(nullptr), [this](int type, HWND) -> IVideoEngine* {
      return type <= 2 ? new RecordingEngine(type, &calls_) : nullptr;
    });
    window_->CreateEngines(nullptr);
    calls_.clear();
  }
  void TearDown() override {
    window_.reset();
    CRoomContext::GetInstance().Clear();
  }
  int Rtc(const std::string& action, const json& info) {
    MessageContent m;
    m.action = action;
    m.module = "rtc";
    m.uuid = "u";
    m.info = info.is_object() ? info.dump() : std::string();
    m.raw = json({{"action", action}, {"info", info}}).dump();
    return window_->OnRtcCommand(&m);
  }
  std::vector<std::string> TakeCalls() { return std::exchange(calls_, {}); }

  std::vector<std::string> calls_;
  std::unique_ptr<MainWindow> window_;
};

}  // namespace

TEST_F(EngineSelection, StartsSwitchesAndStopsEngines) {
  CRoomContext& room = CRoomContext::GetInstance();
  json teacher = {{"userId", "1001_a"}, {"roomId", 77}, {"users", {{{"id", 1001}, {"type", 1}}}}};
  struct Step {
    const char* name;
    const char* action;
    json info;
    int status;
    std::vector<std::string> calls;
    int current;
  } steps[] = {
      {"start", "start", {{"type", "rodi"}, {"data", teacher}}, 0, {"0 Start"}, 0},
      {"same engine again", "start", {{"type", "rodi"}, {"data", teacher}}, 0, {}, 0},
      {"engine the table lacks", "start", {{"type", "tern"}, {"data", teacher}}, 1, {}, 0},
      {"unknown word: nothing, done", "start", {{"type", "agora"}, {"data", teacher}}, 0, {}, 0},
      {"data that is not an object", "start", {{"type", "acrtc"}, {"data", "x"}}, 1, {}, 0},
      {"switch", "start", {{"type", "acrtc"}, {"data", {{"userId", "2002_b"}}}}, 0, {"0 Stop", "1 Start"}, 1},
      {"config of an engine", "config", {{"type", "acrtc"}, {"data", json::object()}}, 0, {"1 Config"}, 1},
      {"config of tern", "config", {{"type", "tern"}, {"data", json::object()}}, 0, {}, 1},
      {"config without object", "config", {{"type", "zego"}, {"data", 5}}, 1, {}, 1},
      {"stream switches", "streamConfig", {{"rtcPushStream", {{"video", true}}}}, 0, {"1 StreamConfig"}, 1},
      {"state query answers itself", "queryUserState", json::object(), -2, {}, 1},
      {"unknown action", "restart", json::object(), 1, {}, 1},
      {"info that is not JSON", "config", nullptr, 1, {}, 1},
      {"stop", "stop", json::object(), 0, {"1 Stop"}, 4},
      {"stop without engine", "stop", json::object(), 0, {}, 4},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(Rtc(s.action, s.info), s.status);
    EXPECT_EQ(TakeCalls(), s.calls);
    EXPECT_EQ(CurrentEngineType().load(), s.current);
    if (std::string(s.name) == "start") {
      EXPECT_EQ(room.GetRoomId(), "77");
      EXPECT_EQ(room.GetUserId(true), "1001") << "the own user is stored by its bare id";
      EXPECT_EQ(room.GetUserType(""), 1);
    }
    if (std::string(s.name) == "switch") {
      EXPECT_EQ(room.GetUserId(true), "2002_true") << "an own user missing from the list is marked";
      EXPECT_EQ(room.GetUserId(false), "2002");
    }
  }
  EXPECT_EQ(room.GetUserId(true), "") << "stop clears the registry";
}

TEST_F(EngineSelection, StreamSwitchesWaitInTheRegistryWithoutEngine) {
  CRoomContext& room = CRoomContext::GetInstance();
  json info = {{"rtcPushStream", {{"audio", true}, {"video", "yes"}}},
               {"rtcPullStream", {{{"userId", 77}, {"video", false}}, {{"audio", true}}}}};
  EXPECT_EQ(Rtc("streamConfig", info), 0);
  EXPECT_TRUE(TakeCalls().empty());
  EXPECT_TRUE(room.GetPushStream().audio);
  EXPECT_FALSE(room.GetPushStream().video) << "only booleans switch";
  PullStreamOption user = room.GetPullStream("77");
  EXPECT_FALSE(user.video);
  EXPECT_FALSE(user.audio) << "an unknown user's audio starts off";
  EXPECT_EQ(Rtc("streamConfig", {{"rtcPullStream", {{{"userId", 77}, {"audio", true}}}}}), 0);
  user = room.GetPullStream("77");
  EXPECT_TRUE(user.audio);
  EXPECT_FALSE(user.video) << "kept from before";
}

TEST_F(EngineSelection, StartSwitchesTheWatchedDeviceEvents) {
  StoreEvents& events = StoreEvents::Instance();
  json config = {{"userId", "1"}, {"nonuseDetectDevice", "mic|camera"}, {"maxAIRecordNum", 5}};
  ASSERT_EQ(Rtc("start", {{"type", "zego"}, {"data", config}}), 0);
  EXPECT_EQ(WaitForSingleObject(events.UseMicChangedFeature(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(WaitForSingleObject(events.UseSpeakerChangedFeature(), 0), WAIT_OBJECT_0);
}

TEST(UserList, EachUserStartsFromTheDefaults) {
  json users = {{{"id", 1001}, {"name", "Ann"}, {"sex", 0}, {"type", 1}, {"phone", 13800000000LL}, {"isIn", true}},
                {{"id", "u2"}},
                {{"name", 5}, {"id", true}}};
  std::vector<RoomUserInfo> list = MainWindow::ReadUsers(users);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].id, "1001");
  EXPECT_EQ(list[0].name, "Ann");
  EXPECT_FALSE(list[0].sex);
  EXPECT_EQ(list[0].type, 1);
  EXPECT_EQ(list[0].phone, "13800000000");
  EXPECT_TRUE(list[0].isIn);
  EXPECT_EQ(list[1].id, "u2");
  EXPECT_EQ(list[1].name, "") << "no name: the default, not the previous user's";
  EXPECT_TRUE(list[1].sex);
  EXPECT_EQ(list[1].type, 0);
  EXPECT_EQ(list[1].phone, "");
  EXPECT_FALSE(list[1].isIn);
  EXPECT_EQ(list[2].id, "") << "members of another kind are skipped";
  EXPECT_EQ(list[2].name, "");
  EXPECT_TRUE(MainWindow::ReadUsers(json::object()).empty());

  // Numbers as ids: integers as given, others truncated when they have a 64-bit value.
  struct Id {
    json value;
    const char* id;
  } ids[] = {{1e30, ""},
             {-1e30, ""},
             {9223372036854775808.0, ""},
             {18446744073709551615ull, "18446744073709551615"},
             {-5, "-5"},
             {12.7, "12"},
             {-9223372036854775807LL - 1, "-9223372036854775808"}};
  for (const Id& i : ids) {
    std::vector<RoomUserInfo> one = MainWindow::ReadUsers(json::array({{{"id", i.value}, {"phone", i.value}}}));
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].id, i.id) << i.value.dump();
  }
  EXPECT_EQ(MainWindow::ReadUsers(json::array({{{"phone", 18446744073709551615ull}}}))[0].phone,
            "18446744073709551615");
}

TEST_F(EngineSelection, RoomNumbersWithoutA64BitValueGiveNoRoom) {
  CRoomContext& room = CRoomContext::GetInstance();
  struct Case {
    json room_id;
    const char* stored;
  } cases[] = {{1e30, ""}, {77.9, "77"}, {18446744073709551615ull, "18446744073709551615"}, {-1e19, ""}, {"x7", "x7"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.room_id.dump());
    ASSERT_EQ(Rtc("start", {{"type", "rodi"}, {"data", {{"userId", "1001"}, {"roomId", c.room_id}}}}), 0);
    EXPECT_EQ(room.GetRoomId(), c.stored);
    ASSERT_EQ(Rtc("stop", json::object()), 0);
  }
}
