// The engine commands end to end: the program with an empty engine table, and
// the program over stand-in engines that log what they are asked to do.
#include <windows.h>

#include <algorithm>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/apps/VideoRenderHost.h"

using nlohmann::json;
using zarn::test::VideoRenderHost;

namespace {

// Counts occurrences of what in text, overlapping ones included, because each search restarts one
// character after the start of the last match; for example "aaa" holds "aa" twice.
int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Asks the program for its user state under the given uuid and parses the JSON text carried in the
// reply's "info". It returns null when no reply object came or info does not parse, so callers can
// ASSERT is_object on the result. A nonzero status is recorded as a failure, but parsing still
// goes ahead.
json UserState(VideoRenderHost& vr, const std::string& uuid) {
  json reply = vr.Call(uuid, "rtc", "queryUserState", json::object());
  if (!reply.is_object()) return nullptr;
  EXPECT_EQ(reply["status"], 0);
  // With allow_exceptions set to false, bad JSON gives a discarded value instead of throwing, and
  // the next line maps that to null.
  json state = json::parse(reply["info"].get<std::string>(), nullptr, false);
  return state.is_discarded() ? json(nullptr) : state;
}

// Four credential fields merged into start data, so each test can check that none of these values
// ever reaches the program's log.
const json kSecrets = {{"key", "KEY-4711"}, {"sign", "SIGN-0815"}, {"timeStamp", "TS-1234567"}, {"param", "PARAM-42"}};

}  // namespace

// With --no-engines the engine table is empty. Start fails (1) for "rodi" but answers 0 for
// "agora". Config answers 0 for any type as long as data is an object. Start with non-object data,
// unknown actions and non-JSON info all answer 1.
TEST(VideoRenderRtc, EmptyEngineTableAnswersAsTheCommandsSay) {
  VideoRenderHost vr(L"zarn-video-render-fake-engines.exe");
  ASSERT_TRUE(vr.Start(L"--no-engines"));
  json start = {{"userId", "1001_a"}, {"roomId", "77"}};
  start.update(kSecrets);
  // One row: the action, the info sent as it stands (an object, or a bare string in the last row),
  // and the status expected back.
  struct Case {
    const char* action;
    json info;
    int status;
  } cases[] = {
      {"stop", json::object(), 0},
      {"start", {{"type", "rodi"}, {"data", start}}, 1},
      {"start", {{"type", "agora"}, {"data", start}}, 0},
      {"start", {{"type", "rodi"}, {"data", "text"}}, 1},
      {"config", {{"type", "rodi"}, {"data", json::object()}}, 0},
      {"config", {{"type", "tern"}, {"data", json::object()}}, 0},
      {"config", {{"type", "rodi"}, {"data", 3}}, 1},
      {"streamConfig", {{"rtcPushStream", {{"audio", true}}}}, 0},
      {"bogus", json::object(), 1},
      {"start", "info that is not JSON", 1},
  };
  // n numbers the uuids r-1, r-2 and so on, so each reply is matched to its own request.
  int n = 0;
  for (const auto& c : cases) {
    // Several rows share an action, so the trace names the action and its dumped info to tell
    // failures apart.
    SCOPED_TRACE(std::string(c.action) + " " + c.info.dump());
    json reply = vr.Call("r-" + std::to_string(++n), "rtc", c.action, c.info);
    ASSERT_TRUE(reply.is_object());
    EXPECT_EQ(reply["status"], c.status);
    EXPECT_EQ(reply["info"], "");
  }
  // With no engine running, the state still answers, but its engine and user fields are empty.
  json state = UserState(vr, "q-1");
  ASSERT_TRUE(state.is_object());
  EXPECT_EQ(state["messageType"], "userStateAck");
  EXPECT_EQ(state["engine"], "") << "no engine runs";
  EXPECT_EQ(state["userId"], "");
  // Gives late frames time to arrive before counting, so that a second answer to q-1 would be
  // seen.
  vr.host().WaitQuiet(300, 2000);
  EXPECT_EQ(vr.CountReplies("q-1"), 1) << "answered once, by the handler";

  // The request is logged whole, but without its secrets.
  ASSERT_TRUE(vr.WaitLog("\"roomId\":\"77\""));
  // Read once the roomId line shows the start request has been logged, so the masked form is
  // already in the text.
  std::string log = vr.LogText();
  for (const char* secret : {"KEY-4711", "SIGN-0815", "TS-1234567", "PARAM-42"})
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
  // Masking keeps the field name and replaces only its value with ***.
  EXPECT_NE(log.find("\"key\":\"***\""), std::string::npos);
  EXPECT_EQ(log.find(">>>>Agora Start"), std::string::npos) << "no banner for an engine that is not there";
}

TEST(VideoRenderRtc, SelectsAndSwitchesEngines) {
  VideoRenderHost vr(L"zarn-video-render-fake-engines.exe");
  ASSERT_TRUE(vr.Start());
  json engines = vr.WaitNotification("engineFunctions");
  ASSERT_TRUE(engines.is_object());
  EXPECT_EQ(engines["engines"], json({{"acrtc", json::array()}, {"rodi", json::array()}, {"zego", json::array()}}));

  // userId "1001_pc" comes back as "1001", cut at the underscore, and the numeric roomId 77 comes
  // back as the text "77".
  json teacher = {{"userId", "1001_pc"}, {"roomId", 77}, {"users", {{{"id", 1001}, {"type", 1}}}}};
  teacher.update(kSecrets);
  ASSERT_EQ(vr.Call("s-1", "rtc", "start", {{"type", "rodi"}, {"data", teacher}})["status"], 0);
  ASSERT_TRUE(vr.WaitLog("fake engine 0 Start"));
  json state = UserState(vr, "q-1");
  ASSERT_TRUE(state.is_object());
  // Compares the whole state, taking "unique" from the reply itself because its value is not
  // predicted.
  EXPECT_EQ(state, json({{"engine", "rodi"},
                         {"messageType", "userStateAck"},
                         {"roomId", "77"},
                         {"unique", state["unique"]},
                         {"userId", "1001"}}));

  // The same engine again changes nothing; a missing one leaves it running.
  EXPECT_EQ(vr.Call("s-2", "rtc", "start", {{"type", "rodi"}, {"data", teacher}})["status"], 0);
  // An unknown type answers 1, and the state check that follows shows "rodi" still running.
  EXPECT_EQ(vr.Call("s-3", "rtc", "start", {{"type", "tern"}, {"data", teacher}})["status"], 1);
  EXPECT_EQ(UserState(vr, "q-2")["engine"], "rodi");

  // Switching stops the running engine first. Ids outside ASCII reach the host converted once.
  json other = {{"userId", "\xc3\xa9lo\xc3\xafse_x"}, {"roomId", "r-\xc3\xa9"}};
  ASSERT_EQ(vr.Call("s-4", "rtc", "start", {{"type", "acrtc"}, {"data", other}})["status"], 0);
  state = UserState(vr, "q-3");
  EXPECT_EQ(state["engine"], "acrtc");
  EXPECT_EQ(state["userId"], "\xc3\xa9lo\xc3\xafse");
  EXPECT_EQ(state["roomId"], "r-\xc3\xa9");

  EXPECT_EQ(vr.Call("c-1", "rtc", "config", {{"type", "acrtc"}, {"data", {{"micVolume", 3}}}})["status"], 0);
  EXPECT_EQ(vr.Call("c-2", "rtc", "streamConfig", {{"rtcPushStream", {{"video", false}}}})["status"], 0);
  EXPECT_EQ(vr.Call("t-1", "rtc", "stop", json::object())["status"], 0);
  EXPECT_EQ(UserState(vr, "q-4")["engine"], "");

  // code starts at 99 so that an exit code that was never filled in cannot pass as 0.
  vr.Send(VideoRenderHost::Request("x", "window", "exit"));
  DWORD code = 99;
  ASSERT_TRUE(vr.WaitExit(15000, &code));
  EXPECT_EQ(code, 0u);
  std::string log = vr.LogText();
  // Each Start and Stop appears exactly once, so the repeated "rodi" start did not start it a
  // second time.
  EXPECT_EQ(Count(log, "fake engine 0 Start"), 1);
  EXPECT_EQ(Count(log, "fake engine 0 Stop"), 1);
  EXPECT_EQ(Count(log, "fake engine 1 Start"), 1);
  EXPECT_EQ(Count(log, "fake engine 1 Config {\"micVolume\":3}"), 1);
  EXPECT_EQ(Count(log, "fake engine 1 StreamConfig"), 1);
  EXPECT_EQ(Count(log, "fake engine 1 Stop"), 1);
  // The start banner appears twice although three starts answered 0, so the same-engine restart
  // wrote none.
  EXPECT_EQ(Count(log, ">>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>Agora Start>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>"), 2);
  EXPECT_EQ(Count(log, "<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<AnyChat End<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<"), 1);
  for (const char* released : {"fake engine 0 Release", "fake engine 1 Release", "fake engine 2 Release"})
    EXPECT_EQ(Count(log, released), 1) << released;
  // The switch stops the running engine before it starts the new one.
  EXPECT_LT(log.find("fake engine 0 Stop"), log.find("fake engine 1 Start"));
  for (const char* secret : {"KEY-4711", "SIGN-0815", "TS-1234567", "PARAM-42"})
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

TEST(VideoRenderRtc, NoJoinWithinTheGraceTimeIsReportedOnce) {
  // The stand-in engine lets nobody join; the grace time is shortened for the test.
  SetEnvironmentVariableW(L"ZARN_TEST_ENTER_ROOM_MS", L"1500");
  VideoRenderHost vr(L"zarn-video-render-fake-engines.exe");
  bool started = vr.Start();
  // The variable is set only around Start, and cleared afterwards so it does not linger in the
  // test process.
  SetEnvironmentVariableW(L"ZARN_TEST_ENTER_ROOM_MS", nullptr);
  ASSERT_TRUE(started);
  json data = {{"userId", "1001_pc"}, {"roomId", 77}, {"fakeNoJoin", true}};
  ASSERT_EQ(vr.Call("s-1", "rtc", "start", {{"type", "rodi"}, {"data", data}})["status"], 0);
  // Waits up to 10 s, well past the 1500 ms grace time.
  json ack = vr.WaitNotification("VideoAck", 10000);
  ASSERT_TRUE(ack.is_object());
  // The timeout report carries status 201, the user id cut at the underscore as in the state
  // reply, and an empty engine field.
  EXPECT_EQ(ack["status"], 201);
  EXPECT_EQ(ack["decription"], "enter room timeout!");
  EXPECT_EQ(ack["userId"], "1001");
  EXPECT_EQ(ack["engine"], "");
  // After a second grace period with still no join, the count shows the timeout was not reported
  // again.
  Sleep(2500);  // more than the grace time again
  std::vector<std::string> types = vr.NotificationTypes();
  EXPECT_EQ(std::count(types.begin(), types.end(), "VideoAck"), 1);
}
