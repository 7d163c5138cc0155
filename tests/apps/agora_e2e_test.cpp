// The Agora engine end to end: the real program through the test host, over the
// stand-in agora_rtc_sdk.dll, which plays a scripted room and journals every call.
#include <windows.h>

#include <algorithm>
#include <regex>
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/apps/StandInRoom.h"
#include "tests/apps/VideoRenderHost.h"
#include "tests/support/StandInSession.h"
#include "tests/support/TestPaths.h"

using nlohmann::json;
using zarn::test::StandInSession;
using zarn::test::VideoRenderHost;

namespace {

using AgoraRoom = zarn::test::StandInRoom;

const json kTeacher = {{"userId", "1001_pc"},
                       {"roomId", "77"},
                       {"key", "KEY-4711"},
                       {"users", {{{"id", 1001}, {"type", 1}}, {{"id", 2002}, {"type", 0}}}}};

json Streams(bool video, const json& pull = json::array()) {
  return {{"messageType", "streamsOptions"},
          {"rtcPushStream", {{"audio", true}, {"video", video}}},
          {"rtcPullStream", pull}};
}

std::string CaptureText(bool on) {
  std::string c = on ? "true" : "false";
  return "{\"rtc.video.capture\":" + c + ",\"che.video.local.capture\":" + c + ",\"che.video.local.render\":" + c +
         ",\"che.video.local.send\":" + c + "}";
}

bool IsCall(const json& line, const std::string& name) {
  return line.value("kind", "") == "call" && line.value("name", "") == name;
}

// An argument of a journal line; null when absent.
json Arg(const json& line, const std::string& key) {
  auto args = line.find("args");
  if (args == line.end() || !args->is_object() || !args->contains(key)) return nullptr;
  return (*args)[key];
}

// A call with that argument.
bool IsCallWith(const json& line, const std::string& name, const std::string& key, const json& value) {
  return IsCall(line, name) && Arg(line, key) == value;
}

// Index of the first line at or after from that matches; -1 when none.
int IndexOf(const std::vector<json>& lines, size_t from, const std::function<bool(const json&)>& match) {
  for (size_t i = from; i < lines.size(); ++i)
    if (match(lines[i])) return static_cast<int>(i);
  return -1;
}

std::vector<std::string> ParameterTexts(const StandInSession& s, const std::string& key) {
  std::vector<std::string> texts;
  for (const json& args : s.CallArgs("setParameter"))
    if (args["key"] == key) texts.push_back(args["value"]);
  return texts;
}

int CountLines(const StandInSession& s, const std::function<bool(const json&)>& match) {
  int n = 0;
  for (const json& line : s.Lines()) n += match(line);
  return n;
}

int Count(const std::vector<std::string>& list, const std::string& value) {
  return static_cast<int>(std::count(list.begin(), list.end(), value));
}

}  // namespace

TEST(AgoraEndToEnd, JoinsReportsAndLeaves) {
  AgoraRoom room({{"join", {{"delayMs", 50}, {"elapsedMs", 4200}}},
                  {"timeline",
                   {{{"at", 100}, {"event", "userJoined"}, {"uid", 2002}, {"elapsedMs", 4500}},
                    {{"at", 120}, {"event", "userJoined"}, {"uid", 3003}, {"elapsedMs", 10}},
                    {{"at", 200}, {"event", "warning"}, {"code", 103}},
                    {{"at", 210}, {"event", "warning"}, {"code", 104}},
                    {{"at", 220}, {"event", "warning"}, {"code", 105}},
                    {{"at", 230}, {"event", "warning"}, {"code", 107}},
                    {{"at", 300}, {"event", "networkQuality"}, {"uid", 2002}, {"tx", 3}, {"rx", 1}},
                    {{"at", 310}, {"event", "networkQuality"}, {"uid", 3003}, {"tx", 2}, {"rx", 2}},
                    {{"at", 320}, {"event", "audioQuality"}, {"uid", 0}, {"quality", 2}},
                    {{"at", 400}, {"event", "userLeft"}, {"uid", 3003}, {"reason", 1}}}}});
  ASSERT_TRUE(room.Start());
  ASSERT_EQ(
      room.Call("c-1", "rtc", "streamConfig", Streams(true, {{{"userId", 2002}, {"audio", true}, {"video", true}}})),
      0);
  ASSERT_EQ(room.Call("s-1", "rtc", "start", {{"type", "rodi"}, {"data", kTeacher}}), 0);

  // Slow joins, own and remote, reach the host; so do warnings 103, 105 and 107 (not 104).
  std::vector<json> acks = room.WaitNotifications("VideoAck", 5);
  ASSERT_EQ(acks.size(), 5u);
  std::multiset<std::string> seen;
  for (json& ack : acks) {
    EXPECT_EQ(ack["engine"], "rodi");
    seen.insert(std::to_string(ack["status"].get<int>()) + "|" + ack["decription"].get<std::string>() + "|" +
                ack["userId"].get<std::string>() + "|" + std::to_string(ack["elapsed"].get<int>()));
  }
  EXPECT_EQ(seen, (std::multiset<std::string>{"200|join room spend so much time!|1001|4200",
                                              "200|user join room spend so much time!|2002|4500",
                                              "201|no channel resources available|1001|0",
                                              "201|channel lookup refused|1001|0", "201|channel open refused|1001|0"}));

  // One quality above 2 is reported, with exactly the message's keys; the rest stay in the log.
  ASSERT_EQ(room.WaitNotifications("netQuality", 1).size(), 1u);
  ASSERT_GE(room.session.WaitFor("callback", "onRemoteUserOffline"), 0);
  room.vr.host().WaitQuiet(300, 3000);
  std::vector<json> quality = room.vr.Notifications("netQuality");
  ASSERT_EQ(quality.size(), 1u);
  std::set<std::string> keys;
  for (auto it = quality[0].begin(); it != quality[0].end(); ++it) keys.insert(it.key());
  EXPECT_EQ(keys, (std::set<std::string>{"audioDelay", "audiolostRate", "bCarton", "engine", "lessonId", "messageType",
                                         "netQuality", "rxQuality", "timestamps", "txQuality", "unique", "userId",
                                         "videoDelay", "videoLostRate"}));
  EXPECT_EQ(quality[0]["userId"], "2002");
  EXPECT_EQ(quality[0]["netQuality"], 3);

  // The SDK was asked as the room and the host's switches say.
  std::vector<json> joins = room.session.CallArgs("joinChannel");
  ASSERT_EQ(joins.size(), 1u);
  EXPECT_EQ(joins[0], json({{"token", "KEY-4711"}, {"channel", "77"}, {"info", nullptr}, {"uid", 1001}}));
  std::vector<std::string> video = ParameterTexts(room.session, "rtc.video.mute_peer");
  std::vector<std::string> audio = ParameterTexts(room.session, "rtc.audio.mute_peer");
  EXPECT_EQ(Count(video, "{\"uid\":2002,\"mute\":false}"), 1);
  EXPECT_EQ(Count(audio, "{\"uid\":2002,\"mute\":false}"), 1);
  EXPECT_EQ(Count(video, "{\"uid\":3003,\"mute\":true}"), 1) << "a user the host did not announce is not seen";
  EXPECT_EQ(Count(audio, "{\"uid\":3003,\"mute\":true}"), 1) << "nor heard";
  int remote_stream = 0;
  for (const json& args : room.session.CallArgs("setParameters"))
    remote_stream += args["json"] ==
                     "{\"rtc.video.set_remote_video_stream\":{\"uid\":2002,\"stream\":0}, "
                     "\"che.video.setstream\":{\"uid\":2002,\"stream\":0}}";
  EXPECT_EQ(remote_stream, 1);

  json state = json::parse(room.vr.Call("q-1", "rtc", "queryUserState")["info"].get<std::string>());
  EXPECT_EQ(state["engine"], "rodi");
  EXPECT_EQ(state["userId"], "1001");

  // A word of no engine leaves the running one alone.
  EXPECT_EQ(room.Call("s-2", "rtc", "start", {{"type", "webrtc"}, {"data", kTeacher}}), 0);
  EXPECT_EQ(room.session.Find("call", "leaveChannel").size(), 0u);

  // Stop: capture off, leave; the leave releases the camera, so the next join
  // switches it on after the settle time only, without waiting for a release.
  ASSERT_EQ(room.Call("t-1", "rtc", "stop", json::object()), 0);
  ASSERT_GE(room.session.WaitFor("callback", "onOwnLeave"), 0);
  ASSERT_EQ(room.Call("c-2", "rtc", "streamConfig", Streams(true)), 0);
  ASSERT_EQ(room.Call("s-3", "rtc", "start", {{"type", "rodi"}, {"data", kTeacher}}), 0);
  auto capture_on_call = [](const json& j) { return IsCallWith(j, "setParameters", "json", CaptureText(true)); };
  DWORD waited_from = GetTickCount();
  while (CountLines(room.session, capture_on_call) < 2 && GetTickCount() - waited_from < 10000) Sleep(20);
  ASSERT_EQ(CountLines(room.session, capture_on_call), 2) << "capture on at both joins";
  std::vector<json> lines = room.session.Lines();
  int stop_capture =
      IndexOf(lines, 0, [](const json& j) { return IsCallWith(j, "setParameters", "json", CaptureText(false)); });
  int leave = IndexOf(lines, 0, [](const json& j) { return IsCall(j, "leaveChannel"); });
  ASSERT_GE(stop_capture, 0);
  EXPECT_LT(stop_capture, leave);
  int second_join = IndexOf(lines, static_cast<size_t>(leave), [](const json& j) {
    return j.value("kind", "") == "callback" && j.value("name", "") == "onOwnJoinSuccess";
  });
  int capture_on = IndexOf(lines, static_cast<size_t>(second_join), capture_on_call);
  ASSERT_GE(second_join, 0);
  ASSERT_GE(capture_on, 0);
  double waited = lines[capture_on]["t"].get<double>() - lines[second_join]["t"].get<double>();
  EXPECT_GE(waited, 450);
  EXPECT_LT(waited, 1500) << "the camera release was not signalled at the leave";

  ASSERT_TRUE(room.Exit());
  // Every callback came from the stand-in's own threads, never inside a call.
  std::set<int> call_threads, callback_threads;
  for (const json& line : room.session.Lines()) {
    if (line["kind"] == "call") call_threads.insert(line["tid"].get<int>());
    if (line["kind"] == "callback") callback_threads.insert(line["tid"].get<int>());
  }
  for (int tid : callback_threads) EXPECT_EQ(call_threads.count(tid), 0u) << tid;
  EXPECT_EQ(room.session.Find("call", "release").size(), 1u);
  EXPECT_EQ(room.vr.LogText().find("KEY-4711"), std::string::npos) << "the channel key stays out of the log";
}

TEST(AgoraEndToEnd, CameraThatStaysBrokenIsRetriedTwentyTimesThenReported) {
  AgoraRoom room(json{{"timeline", {{{"at", 50}, {"event", "error"}, {"code", 1003}, {"failAgain", 20}}}}});
  ASSERT_TRUE(room.Start());
  ASSERT_EQ(room.Call("c-1", "rtc", "streamConfig", Streams(true)), 0);
  ASSERT_EQ(room.Call("s-1", "rtc", "start", {{"type", "rodi"}, {"data", kTeacher}}), 0);
  std::vector<json> acks = room.WaitNotifications("VideoAck", 1, 30000);
  ASSERT_EQ(acks.size(), 1u);
  EXPECT_EQ(acks[0]["status"], 202);
  EXPECT_EQ(acks[0]["decription"], "camera failed to start");
  EXPECT_EQ(acks[0]["userId"], "1001");
  EXPECT_EQ(room.session.Find("callback", "onError").size(), 21u);
  EXPECT_EQ(room.session.Find("call", "enableVideo").size(), 21u) << "the set-up's, then 20 retries";
  ASSERT_TRUE(room.Exit());
}

TEST(AgoraEndToEnd, StreamSwitchesBecomeParameterTexts) {
  AgoraRoom room(json{{"timeline", {{{"at", 50}, {"event", "userJoined"}, {"uid", 2002}}}}});
  ASSERT_TRUE(room.Start());
  // Stored while no engine runs, applied at the start.
  ASSERT_EQ(
      room.Call("c-1", "rtc", "streamConfig", Streams(true, {{{"userId", 2002}, {"audio", true}, {"video", false}}})),
      0);
  ASSERT_EQ(room.Call("s-1", "rtc", "start", {{"type", "rodi"}, {"data", kTeacher}}), 0);
  ASSERT_GE(room.session.WaitFor("callback", "onRemoteUserJoined"), 0);
  ASSERT_GE(room.session.WaitFor([](const json& j) {
    return IsCallWith(j, "setParameter", "value", "{\"uid\":2002,\"mute\":false}") &&
           Arg(j, "key") == "rtc.audio.mute_peer";
  }),
            0);
  std::vector<json> lines = room.session.Lines();
  int muted_before_join = IndexOf(lines, 0, [](const json& j) {
    return IsCallWith(j, "setParameter", "key", "rtc.video.mute_peer") &&
           Arg(j, "value") == "{\"uid\":2002,\"mute\":true}";
  });
  int join = IndexOf(lines, 0, [](const json& j) { return IsCall(j, "joinChannel"); });
  ASSERT_GE(muted_before_join, 0);
  EXPECT_LT(muted_before_join, join);

  // While joined: seeing the user again, a user not in the channel, own video off.
  size_t from = room.session.Lines().size();
  ASSERT_EQ(room.Call("c-2", "rtc", "streamConfig",
                      {{"messageType", "streamsOptions"},
                       {"rtcPullStream", {{{"userId", 2002}, {"video", true}}, {{"userId", 4004}, {"video", true}}}}}),
            0);
  ASSERT_EQ(room.Call("c-3", "rtc", "streamConfig",
                      {{"messageType", "streamsOptions"}, {"rtcPushStream", {{"video", false}}}}),
            0);
  std::string own_video_off = "{\"rtc.video.mute_me\":true,\"che.video.local.send\":false}";
  ASSERT_GE(room.session.WaitFor([&](const json& j) { return IsCallWith(j, "setParameters", "json", own_video_off); }),
            0);
  std::vector<std::string> texts;
  std::vector<json> after = room.session.Lines();
  for (size_t i = from; i < after.size(); ++i) {
    const json& j = after[i];
    if (IsCall(j, "setParameters")) texts.push_back(Arg(j, "json").get<std::string>());
    if (IsCall(j, "setParameter"))
      texts.push_back(Arg(j, "key").get<std::string>() + "=" + Arg(j, "value").get<std::string>());
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"{\"rtc.video.set_remote_video_stream\":{\"uid\":2002,\"stream\":0}, "
                                             "\"che.video.setstream\":{\"uid\":2002,\"stream\":0}}",
                                             "rtc.video.mute_peer={\"uid\":2002,\"mute\":false}", CaptureText(true),
                                             CaptureText(false), own_video_off}));

  // Audio options: a text is no switch and is skipped; numbers are on at 1 only.
  ASSERT_EQ(room.Call("g-1", "rtc", "config", {{"type", "rodi"}, {"data", {{"agc", "on"}, {"aec", 0}, {"ns", 1.9}}}}),
            0);
  ASSERT_GE(room.session.WaitFor([](const json& j) {
    return IsCallWith(j, "setProfile", "json", "{\"audioEngine\":{\"aecOn\":false,\"nsOn\":true}}");
  }),
            0);
  std::vector<json> profiles = room.session.CallArgs("setProfile");
  ASSERT_EQ(profiles.size(), 2u);
  EXPECT_EQ(profiles[0],
            json({{"json", "{\"audioEngine\":{\"aecOn\":true,\"agcOn\":true,\"nsOn\":true}}"}, {"merge", true}}));
  EXPECT_TRUE(room.vr.WaitLog("audio option agc is not a switch"));
  ASSERT_TRUE(room.Exit());
}

TEST(AgoraEndToEnd, SdkLogNamedForTheLessonAndOwnIdRules) {
  AgoraRoom room(json::object());
  ASSERT_TRUE(room.Start());
  ASSERT_TRUE(room.vr.WaitLog("artclogfiletime"));
  std::smatch m;
  std::string log = room.vr.LogText();
  ASSERT_TRUE(std::regex_search(log, m, std::regex("\"artclogfiletime\":\"(\\d+)\"")));
  long long start_ms = std::stoll(m[1]);
  json info = {{"type", "info"}, {"data", {{"userId", "1001_pc"}, {"lessonPlanId", 2002}, {"systemTimeOffset", -500}}}};
  ASSERT_TRUE(room.vr.Call("u-1", "window", "updateInfo", info).is_object());
  ASSERT_EQ(room.Call("s-1", "rtc", "start", {{"type", "rodi"}, {"data", kTeacher}}), 0);
  ASSERT_GE(room.session.WaitFor("callback", "onOwnJoinSuccess"), 0);
  std::string name = "rodi-win-1001-2002-" + std::to_string(start_ms - 500) + "-videoPlugin-1.3.139-log";
  std::string sdk_log = zarn::test::ReadFileBytes(zarn::test::Widen(room.vr.LogsDir() + name));
  EXPECT_NE(sdk_log.find("string rtc.log_file"), std::string::npos) << name << ": the SDK's earlier lines were copied";
  EXPECT_NE(sdk_log.find("join channel 77 as 1001"), std::string::npos) << "the SDK went on logging there";

  // An own id without a leading number never joins (no user id 0 for the service to pick).
  ASSERT_EQ(room.Call("t-1", "rtc", "stop", json::object()), 0);
  json nameless = {{"userId", "abc_pc"}, {"roomId", "77"}, {"key", "K"}};
  ASSERT_EQ(room.Call("s-2", "rtc", "start", {{"type", "rodi"}, {"data", nameless}}), 0);
  EXPECT_TRUE(room.vr.WaitLog("own user id abc does not begin with a 32-bit number: not joining"));
  // Without a key (options outlive a stop, so the old one is taken back) the
  // join goes on without a token, and says so.
  ASSERT_EQ(room.Call("t-2", "rtc", "stop", json::object()), 0);
  json keyless = {{"userId", "1001"}, {"roomId", "77"}, {"key", nullptr}};
  ASSERT_EQ(room.Call("s-3", "rtc", "start", {{"type", "rodi"}, {"data", keyless}}), 0);
  ASSERT_GE(room.session.WaitFor([](const json& j) { return IsCall(j, "joinChannel") && Arg(j, "token").is_null(); }),
            0);
  EXPECT_TRUE(
      std::regex_search(room.vr.LogText(), std::regex(R"(\[WARN \][^\n]*no channel key: joining without a token)")));
  std::vector<json> joins = room.session.CallArgs("joinChannel");
  ASSERT_EQ(joins.size(), 2u);
  for (const json& join : joins) EXPECT_EQ(join["uid"], 1001);
  ASSERT_TRUE(room.Exit());
}
