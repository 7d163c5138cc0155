// The AnyChat engine end to end: the real program through the test host, over
// the stand-in BRAnyChatCore.dll, which plays a scripted room and journals every call.
#include <windows.h>

#include <algorithm>
#include <functional>
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/apps/VideoRenderHost.h"
#include "tests/support/StandInSession.h"
#include "tests/support/TestPaths.h"

using nlohmann::json;
using zarn::test::StandInSession;
using zarn::test::VideoRenderHost;

namespace {

// The program and its stand-in room, in one temp folder.
struct AnyChatRoom {
  explicit AnyChatRoom(const json& scenario) : session(vr.temp(), scenario) {}
  bool Start() { return vr.Start(L"", session.Environment()); }
  json Call(const std::string& uuid, const std::string& module, const std::string& action, const json& info) {
    json reply = vr.Call(uuid, module, action, info);
    return reply.is_object() ? reply["status"] : json(nullptr);
  }
  std::vector<json> WaitNotifications(const std::string& type, size_t n, DWORD timeout_ms = 10000) {
    DWORD start = GetTickCount();
    while (vr.Notifications(type).size() < n && GetTickCount() - start < timeout_ms) Sleep(20);
    return vr.Notifications(type);
  }
  // Calls of that name whose arguments hold every member of args.
  std::vector<json> Calls(const std::string& name, const json& args = json::object()) const {
    std::vector<json> found;
    for (const json& a : session.CallArgs(name)) {
      bool all = true;
      for (auto it = args.begin(); it != args.end(); ++it) all = all && a.contains(it.key()) && a[it.key()] == *it;
      if (all) found.push_back(a);
    }
    return found;
  }
  bool WaitCalls(const std::string& name, const json& args, size_t n, DWORD timeout_ms = 10000) const {
    DWORD start = GetTickCount();
    while (Calls(name, args).size() < n && GetTickCount() - start < timeout_ms) Sleep(20);
    return Calls(name, args).size() >= n;
  }
  // The index of the nth journal line (from 1) at or after from that matches; -1 when none.
  int IndexOf(const std::function<bool(const json&)>& match, int nth, int from = 0) const {
    std::vector<json> lines = session.Lines();
    for (size_t i = static_cast<size_t>(std::max(from, 0)); i < lines.size(); ++i)
      if (match(lines[i]) && --nth == 0) return static_cast<int>(i);
    return -1;
  }
  // Waits for a matching line at or after from; its index, -1 on time-out.
  int WaitIndex(const std::function<bool(const json&)>& match, int from, DWORD timeout_ms) const {
    DWORD start = GetTickCount();
    int found;
    while ((found = IndexOf(match, 1, from)) < 0 && GetTickCount() - start < timeout_ms) Sleep(20);
    return found;
  }
  bool Exit() {
    vr.Send(VideoRenderHost::Request("x", "window", "exit"));
    DWORD code = 99;
    return vr.WaitExit(15000, &code) && code == 0;
  }

  VideoRenderHost vr;
  StandInSession session;
};

// Bounds for waits on a loaded machine; waits end as soon as what they wait for is there.
constexpr DWORD kLongWaitMs = 30000;
constexpr DWORD kQualityPeriodMs = 3000;

// A journal line of a call of that name whose arguments hold every member of args.
bool IsCall(const json& line, const std::string& name, const json& args = json::object()) {
  if (line.value("kind", "") != "call" || line.value("name", "") != name) return false;
  const json& a = line["args"];
  for (auto it = args.begin(); it != args.end(); ++it)
    if (!a.contains(it.key()) || a[it.key()] != *it) return false;
  return true;
}

const json kUsers = {{{"id", 1001}, {"type", 1}}, {{"id", 2002}, {"type", 0}}};

json Start(json data) {
  data["users"] = kUsers;
  return {{"type", "acrtc"}, {"data", data}};
}

json Streams(bool audio, bool video, const json& pull = json::array()) {
  return {{"messageType", "streamsOptions"},
          {"rtcPushStream", {{"audio", audio}, {"video", video}}},
          {"rtcPullStream", pull}};
}

// A room where the own AnyChat id is the host's number and user 2002 is there already.
json Room(json extra = json::object()) {
  json scenario = {{"login", {{"uid", 1001}}},
                   {"present", {{{"uid", 2002}, {"name", "2002_pc"}}}},
                   {"media", {{"fps", 5}, {"frameMs", 40}}}};
  for (auto it = extra.begin(); it != extra.end(); ++it) scenario[it.key()] = *it;
  return scenario;
}

std::set<std::string> Keys(const json& object) {
  std::set<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.insert(it.key());
  return keys;
}

}  // namespace

TEST(AnyChatEndToEnd, ConnectLoginEnterPullsAndPoorQualityAcrossStopAndStart) {
  AnyChatRoom room(Room({{"userStates", {{"2002", {{"12", 3}, {"14", 7}}}, {"1001", {{"12", 1}}}}}}));
  ASSERT_TRUE(room.Start());
  ASSERT_EQ(room.Call("c-1", "rtc", "streamConfig",
                      Streams(true, true, {{{"userId", 2002}, {"audio", true}, {"video", false}}})),
            0);
  ASSERT_EQ(room.Call("s-1", "rtc", "start", Start({{"userId", "1001_pc"}, {"roomId", "77"}})), 0);

  // connect (at set-up) -> login with the own id as the registry holds it -> enter the room.
  ASSERT_TRUE(room.WaitCalls("BRAC_EnterRoom", {{"room", 77}}, 1, kLongWaitMs));
  EXPECT_EQ(room.Calls("BRAC_Login"), (std::vector<json>{{{"name", "1001"}, {"password", ""}, {"flags", 0}}}));
  EXPECT_TRUE(room.Calls("BRAC_LoginEx").empty());
  EXPECT_EQ(room.Calls("BRAC_Connect").size(), 1u);
  // The user already in the room gets the stored pull switches.
  ASSERT_TRUE(room.WaitCalls("BRAC_UserCameraControl", {{"user", 2002}, {"open", false}}, 1, kLongWaitMs));
  EXPECT_EQ(room.Calls("BRAC_UserSpeakControl", {{"user", 2002}, {"open", true}}).size(), 1u);
  ASSERT_TRUE(room.WaitCalls("BRAC_UserCameraControl", {{"user", -1}, {"open", true}}, 1, kLongWaitMs));

  // Poor quality (3 and up) reaches the host at every tick; quality 1 does not.
  std::vector<json> quality = room.WaitNotifications("netQuality", 1, kLongWaitMs);
  ASSERT_GE(quality.size(), 1u);
  EXPECT_EQ(Keys(quality[0]), (std::set<std::string>{"audioDelay", "audiolostRate", "bCarton", "engine", "lessonId",
                                                     "messageType", "netQuality", "rxQuality", "timestamps",
                                                     "txQuality", "unique", "userId", "videoDelay", "videoLostRate"}));
  EXPECT_EQ(quality[0]["engine"], "acrtc");
  EXPECT_EQ(quality[0]["userId"], "2002");
  EXPECT_EQ(quality[0]["netQuality"], 3);
  EXPECT_EQ(quality[0]["videoLostRate"], 7);
  EXPECT_EQ(quality[0]["audiolostRate"], 7);

  // Stop leaves the room (the own camera and microphone closed first) and the
  // reports stop; a new start enters again without a new login, and they go on.
  ASSERT_EQ(room.Call("t-1", "rtc", "stop", json::object()), 0);
  ASSERT_TRUE(room.WaitCalls("BRAC_LeaveRoom", {{"room", -1}}, 2, kLongWaitMs));
  EXPECT_EQ(room.Calls("BRAC_UserCameraControl", {{"user", -1}, {"open", false}}).size(), 1u);
  EXPECT_EQ(room.Calls("BRAC_UserSpeakControl", {{"user", -1}, {"open", false}}).size(), 1u);
  // The timer goes before the stop body runs: from the stop's leave on, over
  // more than a report period, the SDK is asked for no quality.
  const int stop_leave = room.IndexOf([](const json& j) { return IsCall(j, "BRAC_LeaveRoom", {{"room", -1}}); }, 2);
  ASSERT_GE(stop_leave, 0);
  Sleep(kQualityPeriodMs + 500);
  const size_t reports_before_restart = room.vr.Notifications("netQuality").size();
  ASSERT_EQ(room.Call("s-2", "rtc", "start", Start({{"userId", "1001_pc"}, {"roomId", 77}})), 0);
  ASSERT_TRUE(room.WaitCalls("BRAC_EnterRoom", {{"room", 77}}, 2, kLongWaitMs));
  const int enter_again = room.IndexOf([](const json& j) { return IsCall(j, "BRAC_EnterRoom"); }, 2);
  auto quality_query = [](const json& j) { return IsCall(j, "BRAC_QueryUserState", {{"info", 12}}); };
  const int query_after_stop = room.IndexOf(quality_query, 1, stop_leave);
  EXPECT_TRUE(query_after_stop < 0 || query_after_stop > enter_again) << "no reports while stopped";
  EXPECT_EQ(room.Calls("BRAC_Login").size(), 1u);
  EXPECT_GE(room.WaitIndex(quality_query, enter_again, kLongWaitMs), 0)
      << "the quality report runs again after stop and start";
  EXPECT_GT(room.WaitNotifications("netQuality", reports_before_restart + 1, kLongWaitMs).size(),
            reports_before_restart);
  ASSERT_TRUE(room.Exit());
  EXPECT_EQ(room.Calls("BRAC_Release").size(), 1u);
}

TEST(AnyChatEndToEnd, SignedLoginKeepsItsSecretsOutOfTheLogAndFailedEnterIsReported) {
  struct Case {
    const char* what;
    json time_stamp;
    bool signed_login;
  } cases[] = {{"an integer time stamp and a sign: signed login", 1700000000, true},
               {"a time stamp as text: plain login", "1700000000", false}};
  for (const Case& c : cases) {
    AnyChatRoom room(Room({{"enter", {{"error", 5}}}}));
    ASSERT_TRUE(room.Start());
    json data = {{"userId", "1001_pc"},
                 {"roomId", 77},
                 {"sign", "SIGN-4711"},
                 {"param", "PARAM-0815"},
                 {"timeStamp", c.time_stamp}};
    ASSERT_EQ(room.Call("s-1", "rtc", "start", Start(data)), 0) << c.what;
    std::vector<json> acks = room.WaitNotifications("VideoAck", 1);
    ASSERT_EQ(acks.size(), 1u) << c.what;
    EXPECT_EQ(acks[0]["status"], 201);
    EXPECT_EQ(acks[0]["decription"], "enter room failed");
    EXPECT_EQ(acks[0]["userId"], "1001");
    EXPECT_EQ(acks[0]["engine"], "acrtc");
    if (c.signed_login) {
      std::vector<json> logins = room.Calls("BRAC_LoginEx");
      ASSERT_EQ(logins.size(), 1u);
      EXPECT_EQ(logins[0]["name"], "1001");
      EXPECT_EQ(logins[0]["userText"], "1001_pc");
      EXPECT_EQ(logins[0]["timestamp"], 1700000000);
      EXPECT_EQ(logins[0]["signature"], "SIGN-4711");
      EXPECT_EQ(logins[0]["parameter"], "PARAM-0815");
      EXPECT_TRUE(room.Calls("BRAC_Login").empty());
    } else {
      EXPECT_EQ(room.Calls("BRAC_Login").size(), 1u) << c.what;
      EXPECT_TRUE(room.Calls("BRAC_LoginEx").empty()) << c.what;
    }
    ASSERT_TRUE(room.Exit());
    std::string log = room.vr.LogText();
    EXPECT_NE(log.find("log username:1001"), std::string::npos);
    EXPECT_EQ(log.find("SIGN-4711"), std::string::npos) << c.what;
    EXPECT_EQ(log.find("PARAM-0815"), std::string::npos) << c.what;
  }
}

TEST(AnyChatEndToEnd, StartBeforeTheConnectResultConnectsAndLogsInOnce) {
  // The engine connects as it is set up; "start" comes long before the result.
  constexpr int kConnectMs = 3000;
  struct Case {
    const char* what;
    int failed_connects;  // the first results say the connect failed
    size_t connects;
  } cases[] = {{"the set-up's connect succeeds", 0, 1},
               {"the set-up's connect fails: the start connects as it would have", 1, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AnyChatRoom room(Room({{"connect", {{"delayMs", kConnectMs}, {"failTimes", c.failed_connects}}}}));
    ASSERT_TRUE(room.Start());
    ASSERT_EQ(room.Call("s-1", "rtc", "start", Start({{"userId", "1001_pc"}, {"roomId", 77}})), 0);
    ASSERT_TRUE(room.WaitCalls("BRAC_EnterRoom", {{"room", 77}}, 1, kLongWaitMs));
    // The result of a further connect would come as late again.
    Sleep(kConnectMs + 1000);
    EXPECT_EQ(room.Calls("BRAC_Connect").size(), c.connects);
    EXPECT_EQ(room.Calls("BRAC_Login").size(), 1u);
    EXPECT_EQ(room.Calls("BRAC_EnterRoom").size(), 1u);
    ASSERT_TRUE(room.Exit());
  }
}

TEST(AnyChatEndToEnd, ClosedLinkConnectsLogsInAndEntersAgain) {
  AnyChatRoom room(Room({{"timeline", {{{"at", 300}, {"event", "linkClose"}}}}}));
  ASSERT_TRUE(room.Start());
  ASSERT_EQ(room.Call("s-1", "rtc", "start", Start({{"userId", "1001_pc"}, {"roomId", 77}})), 0);
  ASSERT_TRUE(room.WaitCalls("BRAC_EnterRoom", {{"room", 77}}, 2));
  EXPECT_EQ(room.Calls("BRAC_Connect").size(), 2u) << "set-up, then the reconnect";
  EXPECT_EQ(room.Calls("BRAC_Login").size(), 2u);
  std::vector<json> lines = room.session.Lines();
  int closed = -1, reconnect = -1;
  for (size_t i = 0; i < lines.size(); ++i) {
    const json& j = lines[i];
    if (closed < 0 && j["kind"] == "callback" && j["args"]["id"] == 1230) closed = static_cast<int>(i);
    if (closed >= 0 && reconnect < 0 && j["kind"] == "call" && j["name"] == "BRAC_Connect")
      reconnect = static_cast<int>(i);
  }
  EXPECT_GE(closed, 0);
  EXPECT_GT(reconnect, closed);
  ASSERT_TRUE(room.Exit());
}

TEST(AnyChatEndToEnd, SwitchesRetryOptionsOfTheWrongKindAreSkippedAndCameraFailureIsReported) {
  AnyChatRoom room(Room({{"calls", {{"BRAC_UserCameraControl", {{"result", 9}, {"failTimes", 2}}}}},
                         {"timeline", {{{"at", 5000}, {"event", "cameraFailed"}}}}}));
  ASSERT_TRUE(room.Start());
  ASSERT_EQ(room.Call("c-1", "rtc", "streamConfig", Streams(true, true)), 0);
  ASSERT_EQ(room.Call("s-1", "rtc", "start", Start({{"userId", "1001_pc"}, {"roomId", 77}})), 0);
  // Two failures, 1600 ms apart, then the camera opens.
  ASSERT_TRUE(room.WaitCalls("BRAC_UserCameraControl", {{"user", -1}, {"open", true}}, 3, 15000));
  ASSERT_TRUE(room.WaitCalls("BRAC_UserSpeakControl", {{"user", -1}, {"open", true}}, 1));
  std::vector<json> lines = room.session.Lines();
  std::vector<double> tries;
  for (const json& j : lines)
    if (j["kind"] == "call" && j["name"] == "BRAC_UserCameraControl" && j["args"]["user"] == -1)
      tries.push_back(j["t"].get<double>());
  ASSERT_EQ(tries.size(), 3u);
  EXPECT_GE(tries[1] - tries[0], 1550);
  EXPECT_GE(tries[2] - tries[1], 1550);

  // While in the room: the pull switch of a user who is there, the own video off.
  ASSERT_EQ(room.Call("c-2", "rtc", "streamConfig",
                      {{"messageType", "streamsOptions"},
                       {"rtcPullStream", {{{"userId", 2002}, {"audio", true}, {"video", false}}}}}),
            0);
  ASSERT_TRUE(room.WaitCalls("BRAC_UserCameraControl", {{"user", 2002}, {"open", false}}, 1));

  // Options that are no numbers are logged and skipped; the rest still apply.
  ASSERT_EQ(
      room.Call("g-1", "rtc", "config", {{"type", "acrtc"}, {"data", {{"rate", "fast"}, {"agc", "on"}, {"fps", 12}}}}),
      0);
  ASSERT_TRUE(room.WaitCalls("BRAC_SetSDKOption", {{"option", 33}, {"value", 12}}, 1));
  EXPECT_TRUE(room.vr.WaitLog("acrtc option rate \"fast\" is not a number: skipped"));
  EXPECT_TRUE(room.vr.WaitLog("acrtc option agc \"on\" is not a number: skipped"));
  EXPECT_TRUE(room.Calls("BRAC_SetSDKOption", {{"option", 30}, {"value", 0}}).empty());

  // The own camera fails while in the room: the host hears 202.
  std::vector<json> acks = room.WaitNotifications("VideoAck", 1, 10000);
  ASSERT_EQ(acks.size(), 1u);
  EXPECT_EQ(acks[0]["status"], 202);
  EXPECT_EQ(acks[0]["decription"], "anychat open camera failed!");
  EXPECT_EQ(acks[0]["userId"], "1001");

  // A room number that is no number enters no room.
  ASSERT_EQ(room.Call("t-1", "rtc", "stop", json::object()), 0);
  size_t enters = room.Calls("BRAC_EnterRoom").size();
  ASSERT_EQ(room.Call("s-2", "rtc", "start", Start({{"userId", "1001_pc"}, {"roomId", "seventy"}})), 0);
  EXPECT_TRUE(room.vr.WaitLog("acrtc roomId \"seventy\" is not a number: no room entered"));
  EXPECT_EQ(room.Calls("BRAC_EnterRoom").size(), enters);
  ASSERT_TRUE(room.Exit());
}

TEST(AnyChatEndToEnd, RoomNumbersOutside32BitsAreRefusedAndReported) {
  AnyChatRoom room(Room());
  ASSERT_TRUE(room.Start());
  const json ids[] = {-5, 4294967373LL};
  size_t n = 0;
  for (const json& id : ids) {
    SCOPED_TRACE(id.dump());
    ASSERT_EQ(room.Call("s-" + id.dump(), "rtc", "start", Start({{"userId", "1001_pc"}, {"roomId", id}})), 0);
    // The SDK would take the low 32 bits and report another room than the one asked for.
    std::vector<json> acks = room.WaitNotifications("VideoAck", ++n, kLongWaitMs);
    ASSERT_EQ(acks.size(), n);
    EXPECT_EQ(acks.back()["status"], 201);
    EXPECT_EQ(acks.back()["decription"], "enter room failed");
    EXPECT_EQ(acks.back()["userId"], "1001");
    EXPECT_TRUE(room.vr.WaitLog("acrtc roomId " + id.dump() + " is out of range: no room entered"));
    ASSERT_EQ(room.Call("t-" + id.dump(), "rtc", "stop", json::object()), 0);
  }
  EXPECT_TRUE(room.Calls("BRAC_EnterRoom").empty());
  EXPECT_TRUE(room.Calls("BRAC_EnterRoomEx").empty());
  ASSERT_TRUE(room.Exit());
}

// The main window clears the room registry (the push switches with it) right
// after it asks the engine to stop; the stop body runs later on the engine's
// thread, here while the enter-room result still opens the own devices.
TEST(AnyChatEndToEnd, StopWhileTheOwnDevicesOpenStillClosesThem) {
  AnyChatRoom room(Room({{"calls", {{"BRAC_UserCameraControl", {{"delayMs", 1500}}}}}}));
  ASSERT_TRUE(room.Start());
  ASSERT_EQ(room.Call("c-1", "rtc", "streamConfig", Streams(true, true)), 0);
  ASSERT_EQ(room.Call("s-1", "rtc", "start", Start({{"userId", "1001_pc"}, {"roomId", 77}})), 0);
  ASSERT_TRUE(room.vr.WaitLog("local enter room start open devices", kLongWaitMs));
  ASSERT_EQ(room.Call("t-1", "rtc", "stop", json::object()), 0);
  // Entering left first; the stop body leaves second, after closing the devices.
  ASSERT_TRUE(room.WaitCalls("BRAC_LeaveRoom", {{"room", -1}}, 2, kLongWaitMs));
  for (const char* call : {"BRAC_UserCameraControl", "BRAC_UserSpeakControl"}) {
    std::vector<json> own = room.Calls(call, {{"user", -1}});
    if (own.empty()) continue;  // the stop came before the result opened anything
    EXPECT_EQ(own.back()["open"], false) << call << ": the own device was left open after the stop";
  }
  ASSERT_TRUE(room.Exit());
}

// "streamConfig" and "stop" come while the engine's thread is still busy with
// entering the room: the stop clears the room registry's switches before the
// switches' task runs, which then has nothing to ask of the SDK. The devices
// the enter-room result opened must still be closed by the stop.
TEST(AnyChatEndToEnd, SwitchesQueuedBeforeAStopLeaveNoOwnDeviceOpen) {
  struct Case {
    const char* what;
    bool audio, video;
  } cases[] = {{"both off", false, false}, {"the camera off", true, false}, {"the microphone off", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The last device query of the enter-room result holds the engine's thread.
    AnyChatRoom room(Room({{"calls", {{"BRAC_GetCurAudioPlayback", {{"delayMs", 3000}}}}}}));
    ASSERT_TRUE(room.Start());
    ASSERT_EQ(room.Call("c-1", "rtc", "streamConfig", Streams(true, true)), 0);
    ASSERT_EQ(room.Call("s-1", "rtc", "start", Start({{"userId", "1001_pc"}, {"roomId", 77}})), 0);
    ASSERT_TRUE(room.WaitCalls("BRAC_GetCurAudioCapture", json::object(), 1, kLongWaitMs));
    ASSERT_EQ(room.Calls("BRAC_UserCameraControl", {{"user", -1}, {"open", true}}).size(), 1u);
    ASSERT_EQ(room.Calls("BRAC_UserSpeakControl", {{"user", -1}, {"open", true}}).size(), 1u);
    ASSERT_EQ(room.Call("c-2", "rtc", "streamConfig", Streams(c.audio, c.video)), 0);
    ASSERT_EQ(room.Call("t-1", "rtc", "stop", json::object()), 0);
    // Entering left first; the stop body leaves second.
    ASSERT_TRUE(room.WaitCalls("BRAC_LeaveRoom", {{"room", -1}}, 2, kLongWaitMs));
    for (const char* call : {"BRAC_UserCameraControl", "BRAC_UserSpeakControl"}) {
      std::vector<json> own = room.Calls(call, {{"user", -1}});
      ASSERT_FALSE(own.empty()) << call;
      EXPECT_EQ(own.back()["open"], false) << call << ": the own device was left open after the stop";
    }
    ASSERT_TRUE(room.Exit());
  }
}
