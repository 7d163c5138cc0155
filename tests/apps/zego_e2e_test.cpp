// The Zego engine end to end: the real program through the test host, over the
// stand-in zegoliveroom.dll, which plays a scripted room and journals every call.
#include <windows.h>

#include <algorithm>
#include <regex>
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/apps/VideoRenderHost.h"
#include "tests/support/StandInSession.h"

using nlohmann::json;
using zarn::test::StandInSession;
using zarn::test::VideoRenderHost;

namespace {

// Pairs the running program (vr) with the journaled session built from one scenario. Each test
// builds its own from its scenario JSON and drives the program only through these members and the
// helpers below.
struct ZegoRoom {
  // session is built from vr.temp(), so vr must already be constructed; that holds only because vr
  // is declared above session.
  explicit ZegoRoom(const json& scenario) : session(vr.temp(), scenario) {}
  // Start must succeed before any Call, as every test asserts.
  bool Start() { return vr.Start(L"", session.Environment()); }
  // Returns only the reply's "status", or null when the reply is not a JSON object or has no
  // status. A missing or malformed reply therefore fails the tests' comparison with 0 instead of
  // throwing.
  json Call(const std::string& uuid, const std::string& module, const std::string& action, const json& info) {
    json reply = vr.Call(uuid, module, action, info);
    return reply.is_object() ? reply["status"] : json(nullptr);
  }
  // Polls every 20 ms until at least n notifications of the type have arrived or timeout_ms has
  // passed, then returns them all, which may be fewer or more than n, so callers check the size
  // themselves. The unsigned DWORD subtraction keeps the elapsed time right across a GetTickCount
  // wrap.
  std::vector<json> WaitNotifications(const std::string& type, size_t n, DWORD timeout_ms = 10000) {
    DWORD start = GetTickCount();
    while (vr.Notifications(type).size() < n && GetTickCount() - start < timeout_ms) Sleep(20);
    return vr.Notifications(type);
  }
  // Names of the calls, in order.
  std::vector<std::string> CallNames() {
    std::vector<std::string> names;
    for (const json& line : session.Lines())
      if (line["kind"] == "call") names.push_back(line["name"]);
    return names;
  }
  // Asks the program to exit and waits up to 15 s. The result is true only if it exited in time
  // with code 0; code starts at 99 so that an exit code left unwritten never reads as success.
  bool Exit() {
    vr.Send(VideoRenderHost::Request("x", "window", "exit"));
    DWORD code = 99;
    return vr.WaitExit(15000, &code) && code == 0;
  }

  // Must stay declared before session, because members are built in declaration order and
  // session's initializer reads vr.temp().
  VideoRenderHost vr;
  StandInSession session;
};

// Login data for the start call. The SDK user id is "1001_pc", while acks and quality reports
// carry the bare "1001"; users lists 1001 with type 1, and 2002 and 3003 with type 0.
const json kTeacher = {
    {"userId", "1001_pc"},
    {"roomId", "77"},
    {"users", {{{"id", 1001}, {"type", 1}}, {{"id", 2002}, {"type", 0}}, {{"id", 3003}, {"type", 0}}}}};

// Builds a streamsOptions message holding the push switches for local audio and video and a pull
// list of per-user audio and video switches. The default empty list plays nobody.
json Streams(bool audio, bool video, const json& pull = json::array()) {
  return {{"messageType", "streamsOptions"},
          {"rtcPushStream", {{"audio", audio}, {"video", video}}},
          {"rtcPullStream", pull}};
}

// Flattens an ack to "status|decription|userId" for a one-line comparison. For example, status
// 200, the slow-login text and user "1001" give "200|zego user join room spend so much
// time!|1001". A missing or mistyped field throws from get and fails the test.
std::string Ack(const json& ack) {
  return std::to_string(ack["status"].get<int>()) + "|" + ack["decription"].get<std::string>() + "|" +
         ack["userId"].get<std::string>();
}

// Returns the index of the first call line at or after `from` whose name matches and whose args
// hold every key of `args` with an equal value, or -1 if there is none. A null args matches any
// call of that name, and extra args on the line are ignored, so {{"on", true}} picks
// EnableMic(on=true) whatever else it was given.
int IndexOfCall(const std::vector<json>& lines, const std::string& name, const json& args = nullptr, size_t from = 0) {
  for (size_t i = from; i < lines.size(); ++i) {
    if (lines[i]["kind"] != "call" || lines[i]["name"] != name) continue;
    bool match = true;
    if (args.is_object())
      for (auto it = args.begin(); it != args.end(); ++it) match = match && lines[i]["args"][it.key()] == it.value();
    if (match) return static_cast<int>(i);
  }
  return -1;
}

// Rereads the whole journal every 20 ms until a matching call appears, so it finds calls made at
// any time since start. Returns false after timeout_ms.
bool WaitCall(ZegoRoom& room, const std::string& name, const json& args = nullptr, DWORD timeout_ms = 10000) {
  DWORD start = GetTickCount();
  while (GetTickCount() - start < timeout_ms) {
    if (IndexOfCall(room.session.Lines(), name, args) >= 0) return true;
    Sleep(20);
  }
  return false;
}

}  // namespace

TEST(ZegoEndToEnd, SetsUpLogsInPublishesPlaysReportsAndLeaves) {
  // The login answer is held back 4100 ms, which the test expects to produce the slow-login ack.
  // 2002 is in the room at login, while 3003 joins through the timeline and leaves after the
  // quality events.
  ZegoRoom room(json{{"login", {{"delayMs", 4100}}},
                     {"present", {{{"uid", 2002}, {"userId", "2002_pc"}}}},
                     {"timeline",
                      {{{"at", 100}, {"event", "userJoined"}, {"uid", 3003}, {"userId", "3003_ipad"}},
                       {{"at", 3000},
                        {"event", "playQuality"},
                        {"uid", 2002},
                        {"quality", 2},
                        {"rtt", 40},
                        {"lost", 3},
                        {"delay", 55}},
                       {{"at", 3020}, {"event", "publishQuality"}, {"quality", 3}, {"rtt", 20}, {"lost", 1}},
                       {{"at", 3040}, {"event", "playQuality"}, {"uid", 3003}, {"quality", 1}},
                       {{"at", 3300}, {"event", "userLeft"}, {"uid", 3003}}}}});
  ASSERT_TRUE(room.Start());
  // Configured before start to push audio and video, to play 2002 fully and to play 3003 for audio
  // only. That is why 3003's video is switched off after its play starts.
  ASSERT_EQ(room.Call("c-1", "rtc", "streamConfig",
                      Streams(true, true,
                              {{{"userId", 2002}, {"audio", true}, {"video", true}},
                               {{"userId", 3003}, {"audio", true}, {"video", false}}})),
            0);
  ASSERT_EQ(room.Call("s-1", "rtc", "start", {{"type", "zego"}, {"data", kTeacher}}), 0);

  // The slow login is reported and the room entered all the same.
  std::vector<json> acks = room.WaitNotifications("VideoAck", 1);
  ASSERT_EQ(acks.size(), 1u);
  EXPECT_EQ(acks[0]["engine"], "zego");
  // The ack carries the bare id 1001 even though the SDK user is 1001_pc.
  EXPECT_EQ(Ack(acks[0]), "200|zego user join room spend so much time!|1001");

  // Play quality 2 and publish quality 3 reach the host with the level as reported.
  std::vector<json> quality = room.WaitNotifications("netQuality", 2);
  // On failure the message dumps the quality reports and the whole host log.
  ASSERT_EQ(quality.size(), 2u) << json(quality).dump() << room.vr.LogText();
  std::set<std::string> keys;
  for (auto it = quality[0].begin(); it != quality[0].end(); ++it) keys.insert(it.key());
  // Compared as a sorted set, so field order does not matter but any added, dropped or renamed
  // field fails; the keys are spelled exactly as the host sends them.
  EXPECT_EQ(keys, (std::set<std::string>{"audioDelay", "audiolostRate", "bCarton", "engine", "lessonId", "messageType",
                                         "netQuality", "rxQuality", "timestamps", "txQuality", "unique", "userId",
                                         "videoDelay", "videoLostRate"}));
  // Sorting by the userId string puts the local publish report ("1001") first and 2002's play
  // report second, whatever order they arrived in.
  std::sort(quality.begin(), quality.end(), [](const json& a, const json& b) { return a["userId"] < b["userId"]; });
  EXPECT_EQ(quality[0]["userId"], "1001");
  // The publish quality of 3 from the scenario must arrive unchanged as 3.
  EXPECT_EQ(quality[0]["netQuality"], 3) << "the publish level, not twice it";
  // The publish rtt of 20 lands in videoDelay, and its lost value of 1 in audiolostRate.
  EXPECT_EQ(quality[0]["videoDelay"], 20);
  EXPECT_EQ(quality[0]["audiolostRate"], 1);
  EXPECT_EQ(quality[1]["userId"], "2002");
  EXPECT_EQ(quality[1]["netQuality"], 2);
  // In 2002's play report, rtt 40 becomes videoDelay, delay 55 becomes audioDelay and lost 3
  // becomes videoLostRate.
  EXPECT_EQ(quality[1]["videoDelay"], 40);
  EXPECT_EQ(quality[1]["audioDelay"], 55);
  EXPECT_EQ(quality[1]["videoLostRate"], 3);
  // The journal snapshot below is taken only after both of these waits, so the checks on later
  // plays read a journal that has caught up.
  ASSERT_GE(room.session.WaitFor("callback", "OnUserListChanged"), 0);
  ASSERT_TRUE(room.vr.WaitLog("\"streamupdatetype\":2002"));

  // The set-up, the login and the chain of publishing and playing, in order.
  std::vector<json> lines = room.session.Lines();
  // Each index is the first call made with those exact arguments; a call made with other values
  // counts as absent (-1).
  int init = IndexOfCall(lines, "InitSDK", {{"appId", 0}, {"signLength", 32}});
  int record = IndexOfCall(lines, "EnableSelectedAudioRecord", {{"mask", 4}, {"sampleRate", 16000}, {"channels", 1}});
  int fps = IndexOfCall(lines, "SetVideoFPS", {{"fps", 15}});
  int size = IndexOfCall(lines, "SetVideoCaptureResolution", {{"width", 320}, {"height", 240}});
  int user = IndexOfCall(lines, "SetUser", {{"userId", "1001_pc"}, {"userName", "win-1001_pc"}});
  int login = IndexOfCall(lines, "LoginRoom", {{"roomId", "77"}, {"role", 2}, {"roomName", ""}});
  int speaker = IndexOfCall(lines, "EnableSpeaker", {{"on", true}});
  int mic = IndexOfCall(lines, "EnableMic", {{"on", true}});
  int camera = IndexOfCall(lines, "EnableCamera", {{"on", true}});
  // The view gets the bare prefix "s-win-1001_pc-", while StartPublishing gets that prefix plus 13
  // digits, as checked below.
  int view = IndexOfCall(lines, "SetViewMode", {{"mode", 1}, {"streamId", "s-win-1001_pc-"}});
  int publish = IndexOfCall(lines, "StartPublishing", {{"title", "77"}});
  int play = IndexOfCall(lines, "StartPlayingStream", {{"streamId", "s-2002_pc"}});
  int play2 = IndexOfCall(lines, "StartPlayingStream", {{"streamId", "s-3003_ipad"}});
  int video_off = IndexOfCall(lines, "ActivateVideoPlayStream", {{"streamId", "s-3003_ipad"}, {"active", false}});
  // Set-up, login, devices on, view, publish and the first play must appear in this order.
  std::vector<int> order = {init, record, fps, size, user, login, speaker, mic, camera, view, publish, play};
  // Each step is checked for -1 on its own so that a failure names the missing step; is_sorted
  // alone would only report a broken order.
  for (size_t i = 0; i < order.size(); ++i) EXPECT_GE(order[i], 0) << "step " << i;
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
  EXPECT_GT(play2, play);
  // Switching 3003's video off has to follow the start of its play.
  EXPECT_GT(video_off, play2) << "3003 is heard, not seen";
  // Guards the lines[publish] read below, which would index out of range with -1.
  ASSERT_GE(publish, 0);
  // regex_match requires the whole stream id to match, not just part of it.
  EXPECT_TRUE(
      std::regex_match(lines[publish]["args"]["streamId"].get<std::string>(), std::regex("s-win-1001_pc-[0-9]{13}")));

  // The event log, one compact line per callback.
  std::string log = room.vr.LogText();
  // Golden lines are matched as exact substrings, with the keys of each object in alphabetical
  // order, so any change in field names, order or spacing fails them.
  EXPECT_NE(log.find(R"({"E":0,"M":{"error":0,"func":"CZegoEngine::OnInitSDK"},"T":"I"})"), std::string::npos);
  // streamCount is 1 because only 2002 was in the room at login.
  EXPECT_NE(
      log.find(R"({"E":0,"M":{"error":0,"func":"CZegoEngine::OnLoginRoom","roomid":"77","streamCount":1},"T":"I"})"),
      std::string::npos);
  EXPECT_NE(
      log.find(
          R"({"E":0,"M":{"extrainfo":"","func":"CZegoEngine::OnLoginRoom","streamid":"s-2002_pc","userid":"2002_pc","username":"name-2002_pc"},"T":"I"})"),
      std::string::npos);
  EXPECT_NE(
      log.find(
          R"({"E":0,"M":{"func":"CZegoEngine::OnStreamUpdated","roomid":"77","streamCount":1,"streamupdatetype":2001},"T":"I"})"),
      std::string::npos);
  EXPECT_NE(
      log.find(R"({"E":0,"M":{"func":"CZegoEngine::OnPlayStateUpdate","statecode":0,"streamid":"s-2002_pc"},"T":"I"})"),
      std::string::npos);
  // A regex is used because the stream id ends in digits that change from run to run; the braces
  // are escaped.
  EXPECT_TRUE(std::regex_search(
      log,
      std::regex(
          R"(\{"E":0,"M":\{"flvurLcount":2,"func":"CZegoEngine::OnPublishStateUpdate","hlsurLcount":3,"rtmpurLcount":1,"statecode":0,"streamid":"s-win-1001_pc-[0-9]+"\},"T":"I"\})")));
  EXPECT_NE(log.find(R"("func":"CZegoEngine::OnPublishQualityUpdate")"), std::string::npos);
  EXPECT_NE(log.find(R"("quality":3)"), std::string::npos);

  // Stop: devices off, preview and publishing stopped, then the logout.
  ASSERT_EQ(room.Call("t-1", "rtc", "stop", json::object()), 0);
  // The journal is reread only after the logout callback and the leave message, so the whole stop
  // sequence is already in it.
  ASSERT_GE(room.session.WaitFor("callback", "OnLogoutRoom"), 0);
  ASSERT_TRUE(room.vr.WaitLog("rtcinfo Zego leave room success!"));
  lines = room.session.Lines();
  // Each entry is the first call of that stop step; a missing step gives -1 and fails the check
  // against publish below.
  std::vector<int> stop = {IndexOfCall(lines, "EnableMic", {{"on", false}}),
                           IndexOfCall(lines, "EnableSpeaker", {{"on", false}}),
                           IndexOfCall(lines, "EnableCamera", {{"on", false}}),
                           IndexOfCall(lines, "StopPreview"),
                           IndexOfCall(lines, "StopPublishing"),
                           IndexOfCall(lines, "LogoutRoom")};
  // Being after publish marks these as the stop-time calls rather than set-up ones.
  for (int i : stop) EXPECT_GT(i, publish);
  // Mic, speaker and camera are switched off, then preview and publishing are stopped, then the
  // logout follows, in that order.
  EXPECT_TRUE(std::is_sorted(stop.begin(), stop.end()));

  ASSERT_TRUE(room.Exit());
  // Exactly one UnInitSDK, counted after the exit has completed.
  EXPECT_EQ(room.session.Find("call", "UnInitSDK").size(), 1u);
  // Every callback came from the stand-in's own threads, never inside a call.
  std::set<int> call_threads, callback_threads;
  // Gathers the journal's tid values, split by the kind of line.
  for (const json& line : room.session.Lines()) {
    if (line["kind"] == "call") call_threads.insert(line["tid"].get<int>());
    if (line["kind"] == "callback") callback_threads.insert(line["tid"].get<int>());
  }
  // No thread that made a call may also have delivered a callback; a failure prints the offending
  // tid.
  for (int tid : callback_threads) EXPECT_EQ(call_threads.count(tid), 0u) << tid;
}

TEST(ZegoEndToEnd, DevicesThatCannotBeUsedAreReported) {
  // The speaker is set but cannot be switched on, the SDK refuses the
  // microphone, the camera cannot be switched on.
  ZegoRoom room(json{{"calls",
                      {{"EnableSpeaker", {{"result", 1}}},
                       {"SetAudioDevice(input)", {{"result", 1}}},
                       {"EnableCamera", {{"result", 1}}}}}});
  ASSERT_TRUE(room.Start());
  // Push audio and video on, so the speaker, microphone and camera are all switched on at start.
  ASSERT_EQ(room.Call("c-1", "rtc", "streamConfig", Streams(true, true)), 0);
  ASSERT_EQ(room.Call("s-1", "rtc", "start", {{"type", "zego"}, {"data", kTeacher}}), 0);
  std::vector<json> acks = room.WaitNotifications("VideoAck", 3);
  // The three acks arrive in no fixed order, so a multiset compares them without order but still
  // counts duplicates.
  std::multiset<std::string> seen;
  for (const json& ack : acks) seen.insert(Ack(ack));
  // Codes 204, 203 and 202 go with the speaker, microphone and camera, each carrying the bare user
  // id.
  EXPECT_EQ(seen, (std::multiset<std::string>{"204|zego open speaker failed!|1001", "203|zego open mic failed!|1001",
                                              "202|zego open camera failed!|1001"}));
  // The speaker was still saved and recording switched on again after it.
  std::vector<json> lines = room.session.Lines();
  int speaker = IndexOfCall(lines, "EnableSpeaker", {{"on", true}});
  // The search starts at the speaker index, so only a mask-4 EnableSelectedAudioRecord after it
  // counts. If EnableSpeaker is missing, speaker is -1, the cast makes `from` huge, the search
  // returns -1 and the check fails.
  EXPECT_GT(IndexOfCall(lines, "EnableSelectedAudioRecord", {{"mask", 4}}, static_cast<size_t>(speaker)), speaker);
  // Matched with its exact spacing.
  EXPECT_TRUE(room.vr.WaitLog("rtcinfo    zego SetAudioDevice failed..."));
  ASSERT_TRUE(room.Exit());
}

TEST(ZegoEndToEnd, FailedLoginIsReported) {
  // LoginRoom answers with result 5.
  ZegoRoom room(json{{"login", {{"result", 5}}}});
  ASSERT_TRUE(room.Start());
  ASSERT_EQ(room.Call("s-1", "rtc", "start", {{"type", "zego"}, {"data", kTeacher}}), 0);
  std::vector<json> acks = room.WaitNotifications("VideoAck", 1);
  ASSERT_EQ(acks.size(), 1u);
  // Status 201 with the enter-room failure text.
  EXPECT_EQ(Ack(acks[0]), "201|zego enter room failed!|1001");
  ASSERT_TRUE(room.Exit());
  // Checked after exit, so the journal is complete when publishing is ruled out.
  EXPECT_EQ(IndexOfCall(room.session.Lines(), "StartPublishing"), -1);
}

TEST(ZegoEndToEnd, LoginResultAfterStopLeavesTheRoomWithDevicesOff) {
  // The login answer is delayed 400 ms, so the stop below lands while the login is still pending.
  ZegoRoom room(json{{"login", {{"delayMs", 400}}}});
  ASSERT_TRUE(room.Start());
  ASSERT_EQ(room.Call("c-1", "rtc", "streamConfig", Streams(true, true)), 0);
  ASSERT_EQ(room.Call("s-1", "rtc", "start", {{"type", "zego"}, {"data", kTeacher}}), 0);
  // Stop is sent as soon as LoginRoom is journaled, ahead of its delayed result.
  ASSERT_TRUE(WaitCall(room, "LoginRoom"));
  ASSERT_EQ(room.Call("t-1", "rtc", "stop", json::object()), 0);
  ASSERT_GE(room.session.WaitFor("callback", "OnLogoutRoom"), 0);
  std::vector<json> lines = room.session.Lines();
  // After the late login result no device is switched on and nothing is published, yet the room is
  // still left.
  EXPECT_EQ(IndexOfCall(lines, "EnableCamera", {{"on", true}}), -1);
  EXPECT_EQ(IndexOfCall(lines, "EnableMic", {{"on", true}}), -1);
  EXPECT_EQ(IndexOfCall(lines, "StartPublishing"), -1);
  EXPECT_GE(IndexOfCall(lines, "LogoutRoom"), 0);
  ASSERT_TRUE(room.Exit());
}

TEST(ZegoEndToEnd, RefusedPublishingIsTriedAgainAtTheNextSwitchOn) {
  // Every StartPublishing answers 1, which the test treats as a refusal.
  ZegoRoom room(json{{"calls", {{"StartPublishing", {{"result", 1}}}}}});
  ASSERT_TRUE(room.Start());
  // Audio push on, video push off.
  ASSERT_EQ(room.Call("c-1", "rtc", "streamConfig", Streams(true, false)), 0);
  ASSERT_EQ(room.Call("s-1", "rtc", "start", {{"type", "zego"}, {"data", kTeacher}}), 0);
  // The first attempt, which is refused.
  ASSERT_TRUE(WaitCall(room, "StartPublishing"));
  // Switching the push off and on again is what should bring the second attempt.
  ASSERT_EQ(room.Call("c-2", "rtc", "streamConfig", Streams(false, false)), 0);
  ASSERT_EQ(room.Call("c-3", "rtc", "streamConfig", Streams(true, false)), 0);
  DWORD start = GetTickCount();
  // Counts StartPublishing calls in the journal; it is polled for up to 5 s for the second one.
  auto count = [&] { return room.session.Find("call", "StartPublishing").size(); };
  while (count() < 2 && GetTickCount() - start < 5000) Sleep(20);
  // Exactly two: one at start and one at the switch-on, with none for switching off.
  EXPECT_EQ(count(), 2u);
  ASSERT_TRUE(room.Exit());
}

TEST(ZegoEndToEnd, CallbackEventLogLines) {
  ZegoRoom room(
      json{{"timeline",
            {{{"at", 10}, {"event", "kickOut"}, {"reason", 3}},
             {{"at", 20}, {"event", "disconnect"}, {"error", 5}, {"noRoom", true}},
             {{"at", 30}, {"event", "reconnect"}, {"error", 0}},
             {{"at", 40}, {"event", "tempBroken"}, {"error", 7}},
             {{"at", 50}, {"event", "extraInfo"}, {"count", 2}},
             {{"at", 60}, {"event", "customCommand"}, {"error", 1}, {"seq", 9}},
             {{"at", 70}, {"event", "recvCustomCommand"}},
             {{"at", 80}, {"event", "audioVolume"}, {"type", 1}, {"volume", 70}, {"muted", true}},
             {{"at", 90}, {"event", "deviceError"}, {"error", -3}},
             {{"at", 100}, {"event", "joinLiveRequest"}, {"seq", 4}},
             {{"at", 110}, {"event", "inviteJoinLiveResponse"}, {"result", 1}, {"seq", 5}},
             {{"at", 120}, {"event", "endJoinLive"}, {"result", 0}, {"seq", 6}},
             {{"at", 130}, {"event", "captureSize"}, {"index", 0}, {"width", 640}, {"height", 480}},
             {{"at", 140}, {"event", "captureSize"}, {"width", 320}, {"height", 240}},
             {{"at", 150}, {"event", "joinLiveResponse"}, {"result", 2}, {"seq", 7}},
             {{"at", 160}, {"event", "recvEndJoinLive"}},
             {{"at", 170}, {"event", "inviteJoinLiveRequest"}, {"seq", 8}},
             {{"at", 180}, {"event", "deviceAdded"}, {"kind", "camera"}, {"name", "Cam Two"}, {"id", "cam-2"}},
             {{"at", 190}, {"event", "deviceRemoved"}, {"kind", "speaker"}, {"id", "{0.0.0.00000000}.{spk-0001}"}}}}});
  // Each callback kind gets its own timeline event, 10 apart, so each golden line below is
  // produced once.
  ASSERT_TRUE(room.Start());
  ASSERT_EQ(room.Call("s-1", "rtc", "start", {{"type", "zego"}, {"data", kTeacher}}), 0);
  // Waits for the last timeline event's line, then lets the host go quiet for a bounded time
  // before the log is read.
  ASSERT_TRUE(room.vr.WaitLog("CZegoEngine::OnAudioDeviceStateChanged"));
  room.vr.host().WaitQuiet(200, 2000);
  std::string log = room.vr.LogText();
  // Values the timeline does not set, such as u1, n1, hello, dev-1 and Cam One, are still expected
  // verbatim. The disconnect with noRoom logs no roomid, and the second captureSize, which has no
  // index, logs no index key.
  const char* golden[] = {
      R"({"E":0,"M":{"func":"CZegoEngine::OnKickOut","reason":3,"roomid":"77"},"T":"I"})",
      R"({"E":0,"M":{"error":5,"func":"CZegoEngine::OnDisconnect"},"T":"I"})",
      R"({"E":0,"M":{"error":0,"func":"CZegoEngine::OnReconnect","roomid":"77"},"T":"I"})",
      R"({"E":0,"M":{"error":7,"func":"CZegoEngine::OnTempBroken","roomid":"77"},"T":"I"})",
      R"({"E":0,"M":{"func":"CZegoEngine::OnStreamExtraInfoUpdated","roomid":"77","streamCount":2},"T":"I"})",
      R"({"E":0,"M":{"error":1,"func":"CZegoEngine::OnCustomCommand","requestSeq":9,"roomid":"77"},"T":"I"})",
      R"({"E":0,"M":{"func":"CZegoEngine::OnRecvCustomCommand","pszContent":"hello","pszUserId":"u1","pszUserName":"n1","roomid":"77"},"T":"I"})",
      R"({"E":0,"M":{"bmuted":true,"deviceid":"dev-1","devicetype":1,"func":"CZegoEngine::OnAudioVolumeChanged","volume":70,"volumetype":1},"T":"I"})",
      R"({"E":0,"M":{"devicename":"Cam One","error":-3,"func":"CZegoEngine::OnDeviceError"},"T":"I"})",
      R"({"E":0,"M":{"fromuserid":"u1","fromusername":"n1","func":"CZegoEngine::OnJoinLiveRequest","roomid":"77","seq":4},"T":"I"})",
      R"({"E":0,"M":{"fromuserid":"u1","fromusername":"n1","func":"CZegoEngine::OnInviteJoinLiveResponse","result":1,"seq":5},"T":"I"})",
      R"({"E":0,"M":{"func":"CZegoEngine::OnEndJoinLive","result":0,"roomid":"77","seq":6},"T":"I"})",
      R"({"E":0,"M":{"func":"CZegoEngine::OnCaptureVideoSizeChanged","height":480,"index":0,"width":640},"T":"I"})",
      R"({"E":0,"M":{"func":"CZegoEngine::OnCaptureVideoSizeChanged","height":240,"width":320},"T":"I"})",
      R"({"E":0,"M":{"fromuserid":"u1","fromusername":"n1","func":"CZegoEngine::OnJoinLiveResponse","result":2,"seq":7},"T":"I"})",
      R"({"E":0,"M":{"fromuserid":"u1","fromusername":"n1","func":"CZegoEngine::OnRecvEndJoinLiveCommand","roomid":"77"},"T":"I"})",
      R"({"E":0,"M":{"fromuserid":"u1","fromusername":"n1","func":"CZegoEngine::OnInviteJoinLiveRequest","roomid":"77","seq":8},"T":"I"})",
      R"({"E":0,"M":{"deviceid":"cam-2","devicename":"Cam Two","func":"CZegoEngine::OnVideoDeviceStateChanged","state":0},"T":"I"})",
      R"({"E":0,"M":{"deviceid":"{0.0.0.00000000}.{spk-0001}","devicename":"","devicetype":1,"func":"CZegoEngine::OnAudioDeviceStateChanged","state":1},"T":"I"})",
  };
  // Each missing line is printed on its own when it fails.
  for (const char* line : golden) EXPECT_NE(log.find(line), std::string::npos) << line;
  // No one is present or joins in this scenario, so no user-list callback may be logged.
  EXPECT_EQ(log.find("OnUserListChanged"), std::string::npos);
  ASSERT_EQ(room.Call("t-1", "rtc", "stop", json::object()), 0);
  // Stop must bring the engine-stop callback; its exact log line is checked again after exit.
  ASSERT_GE(room.session.WaitFor("callback", "OnAVEngineStop"), 0);
  ASSERT_TRUE(room.vr.WaitLog("OnAVEngineStop"));
  ASSERT_TRUE(room.Exit());
  EXPECT_NE(room.vr.LogText().find(R"({"E":0,"M":{"func":"CZegoEngine::OnAVEngineStop"},"T":"I"})"), std::string::npos);
}

TEST(ZegoEndToEnd, InitResultThatNeverComesDoesNotHangTheProgram) {
  // The init result is never delivered.
  ZegoRoom room(json{{"init", {{"never", true}}}});
  ASSERT_TRUE(room.Start());
  DWORD start = GetTickCount();
  ASSERT_TRUE(room.Exit()) << "exit waits for the bounded init wait only";
  // The 14 s bound sits above the 10000 ms init wait named in the log and below Exit's own 15 s
  // wait.
  EXPECT_LT(GetTickCount() - start, 14000u);
  EXPECT_NE(room.vr.LogText().find("zego init result not received within 10000 ms: SDK set-up failed"),
            std::string::npos);
  // No settings call such as EnableAux is made after an init that never succeeded.
  EXPECT_EQ(room.session.Find("call", "EnableAux").size(), 0u) << "the settings wait for a successful init";
}

TEST(ZegoEndToEnd, PullOptionsAfterTheLoginMatchBareUserIds) {
  // Both remote users are present at login; at 1500 the timeline reports 3003's play state as 5.
  ZegoRoom room(json{{"present", {{{"uid", 2002}, {"userId", "2002_pc"}}, {{"uid", 3003}, {"userId", "3003_ipad"}}}},
                     {"timeline", {{{"at", 1500}, {"event", "playState"}, {"uid", 3003}, {"state", 5}}}}});
  ASSERT_TRUE(room.Start());
  // No push and no pull at start.
  ASSERT_EQ(room.Call("c-1", "rtc", "streamConfig", Streams(false, false)), 0);
  ASSERT_EQ(room.Call("s-1", "rtc", "start", {{"type", "zego"}, {"data", kTeacher}}), 0);
  ASSERT_GE(room.session.WaitFor("callback", "OnUserListChanged"), 0);
  // Neither is played: no pull option yet.
  ASSERT_TRUE(room.vr.WaitLog("\"streamCount\":2"));
  EXPECT_EQ(room.session.Find("call", "StartPlayingStream").size(), 0u);

  // Options name users by bare ids; the SDK's ids carry a "_" part.
  ASSERT_EQ(room.Call("c-2", "rtc", "streamConfig",
                      Streams(false, false,
                              {{{"userId", 2002}, {"audio", true}, {"video", false}},
                               {{"userId", 3003}, {"audio", true}, {"video", true}}})),
            0);
  // The bare-id option for 2002 (audio only) reaches stream s-2002_pc as a video switch-off, and
  // 3003 (audio and video) is started as s-3003_ipad.
  ASSERT_TRUE(WaitCall(room, "ActivateVideoPlayStream", {{"streamId", "s-2002_pc"}, {"active", false}}));
  ASSERT_TRUE(WaitCall(room, "StartPlayingStream", {{"streamId", "s-3003_ipad"}}));
  // A playing stream's switches follow the option; a stream whose playing failed starts again.
  ASSERT_TRUE(room.vr.WaitLog("zego CbPlayStateUpdate Failed, stream id: s-3003_ipadstateCode: 5"));
  // 2002 gets its video back, and 3003 drops its audio.
  ASSERT_EQ(room.Call("c-3", "rtc", "streamConfig",
                      Streams(false, false,
                              {{{"userId", 2002}, {"audio", true}, {"video", true}},
                               {{"userId", 3003}, {"audio", false}, {"video", true}}})),
            0);
  // The stream that is already playing follows the new option through its switch.
  ASSERT_TRUE(WaitCall(room, "ActivateVideoPlayStream", {{"streamId", "s-2002_pc"}, {"active", true}}));
  DWORD start = GetTickCount();
  // Counts only the StartPlayingStream calls for s-3003_ipad.
  auto plays = [&] {
    int n = 0;
    for (const json& args : room.session.CallArgs("StartPlayingStream")) n += args["streamId"] == "s-3003_ipad";
    return n;
  };
  while (plays() < 2 && GetTickCount() - start < 5000) Sleep(20);
  // Exactly two: the first play and the restart after the failed state.
  EXPECT_EQ(plays(), 2);
  EXPECT_EQ(room.session.Find("call", "StartPublishing").size(), 0u) << "both push switches are off";
  ASSERT_TRUE(room.Exit());
}
