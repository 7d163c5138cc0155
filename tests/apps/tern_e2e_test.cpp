// The Tern engine end to end: the real program through the test host, over the
// stand-in TernMedia.dll, which plays a scripted room and journals every call.
#include <windows.h>

#include <algorithm>
#include <functional>
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/apps/StandInRoom.h"
#include "tests/apps/VideoRenderHost.h"
#include "tests/support/StandInSession.h"

using nlohmann::json;
using zarn::test::StandInSession;
using zarn::test::VideoRenderHost;

namespace {

using TernRoom = zarn::test::StandInRoom;

const json kCamera = {{"name", "USB Cam"}, {"id", "cam-a"}};
const json kMic = {{"name", "Mic One"}, {"id", "{0.0.1.00000000}.{aaaa-1111}"}};
const json kSpeaker = {{"name", "Speakers"}, {"id", "{0.0.0.00000000}.{dddd-4444}"}};

json Teacher(const json& extra = json::object()) {
  json data = {{"userId", "1001_pc"},
               {"roomId", "77"},
               {"users",
                {{{"id", 1001}, {"type", 1}},
                 {{"id", 2002}, {"type", 0}},
                 {{"id", 3003}, {"type", 0}},
                 {{"id", 4004}, {"type", 0}},
                 {{"id", 5005}, {"type", 0}}}}};
  data.update(extra);
  return data;
}

json Streams(bool video, const json& pull = json::array()) {
  return {{"messageType", "streamsOptions"},
          {"rtcPushStream", {{"audio", true}, {"video", video}}},
          {"rtcPullStream", pull}};
}

json Arg(const json& line, const std::string& key) {
  auto args = line.find("args");
  if (args == line.end() || !args->is_object() || !args->contains(key)) return nullptr;
  return (*args)[key];
}

bool Is(const json& line, const std::string& kind, const std::string& name) {
  return line.value("kind", "") == kind && line.value("name", "") == name;
}

int IndexOf(const std::vector<json>& lines, size_t from, const std::function<bool(const json&)>& match) {
  for (size_t i = from; i < lines.size(); ++i)
    if (match(lines[i])) return static_cast<int>(i);
  return -1;
}

// "player:stream" of every player call of that name, in order.
std::vector<std::string> PlayerCalls(const StandInSession& s, const std::string& name) {
  std::vector<std::string> calls;
  for (const json& args : s.CallArgs(name))
    calls.push_back(std::to_string(args["player"].get<int>()) + ":" + args.value("stream", ""));
  return calls;
}

std::vector<std::string> AckTexts(const std::vector<json>& acks) {
  std::vector<std::string> texts;
  for (const json& ack : acks)
    texts.push_back(std::to_string(ack["status"].get<int>()) + "|" + ack["decription"].get<std::string>() + "|" +
                    ack["userId"].get<std::string>() + "|" + ack["engine"].get<std::string>());
  std::sort(texts.begin(), texts.end());
  return texts;
}

}  // namespace

TEST(TernEndToEnd, JoinsPublishesAndPlaysRemoteUsersInThePlayerPool) {
  TernRoom room(json{{"devices", {{"camera", {kCamera}}, {"microphone", {kMic}}, {"speaker", {kSpeaker}}}},
                     {"timeline",
                      {{{"at", 50}, {"event", "userJoined"}, {"uid", 2002}},
                       {{"at", 100}, {"event", "startPublish"}, {"uid", 2002}, {"stream", "s-2002-a"}},
                       {{"at", 400}, {"event", "startPublish"}, {"uid", 2002}, {"stream", "s-2002-b"}},
                       {{"at", 450}, {"event", "startPublish"}, {"uid", 2002}, {"stream", "s-2002-b"}},
                       {{"at", 800}, {"event", "stopPublish"}, {"uid", 2002}},
                       {{"at", 850}, {"event", "startPublish"}, {"uid", 3003}, {"stream", "s-3003"}},
                       {{"at", 900}, {"event", "startPublish"}, {"uid", 4004}, {"stream", "s-4004"}},
                       {{"at", 950}, {"event", "startPublish"}, {"uid", 5005}, {"stream", "s-5005"}},
                       {{"at", 1000}, {"event", "userLeft"}, {"uid", 3003}},
                       {{"at", 1050}, {"event", "captureEvent"}, {"code", 2010}}}}});
  ASSERT_TRUE(room.Start());
  ASSERT_EQ(
      room.Call("c-1", "rtc", "streamConfig", Streams(true, {{{"userId", 2002}, {"audio", true}, {"video", true}}})),
      0);
  ASSERT_EQ(room.Call("s-1", "rtc", "start", {{"type", "tern"}, {"data", Teacher()}}), 0);
  // The microphone failure at the end tells that the room has played out.
  std::vector<json> acks = room.WaitNotifications("VideoAck", 1);
  ASSERT_EQ(AckTexts(acks), std::vector<std::string>{"203|tern open mic failed!|1001|tern"})
      << "a camera that is there is no failure";

  // Join as the bare own id in the room, then publish the own stream.
  std::vector<json> lines = room.session.Lines();
  EXPECT_EQ(room.session.CallArgs("SetConfId"), std::vector<json>{json({{"text", "77"}})});
  EXPECT_EQ(room.session.CallArgs("SetUserId"), std::vector<json>{json({{"text", "1001"}})});
  int joined = IndexOf(lines, 0, [](const json& j) { return Is(j, "callback", "OnJoinRoom"); });
  int published = IndexOf(lines, 0, [](const json& j) {
    return Is(j, "call", "capture.PublishStream") && Arg(j, "stream") == "s-win-1001-77";
  });
  ASSERT_GE(joined, 0);
  EXPECT_GT(published, joined);
  EXPECT_GE(
      IndexOf(lines, static_cast<size_t>(published), [](const json& j) { return Is(j, "call", "capture.StartSend"); }),
      0);
  EXPECT_EQ(room.session.CallArgs("capture.SelectCamera").back(), json({{"id", "cam-a"}}));

  // Players: two made at set-up; 2002 on the first, its second stream on the
  // same player (the same stream again changes nothing); after it stopped
  // publishing 3003 takes that player, 4004 the second, 5005 a new third one.
  EXPECT_EQ(room.session.CallArgs("CreateRtcPlayer").size(), 3u);
  EXPECT_EQ(PlayerCalls(room.session, "player.Open"),
            (std::vector<std::string>{"1:s-2002-a", "1:s-2002-b", "1:s-3003", "2:s-4004", "3:s-5005"}));
  EXPECT_EQ(PlayerCalls(room.session, "player.Stop"),
            (std::vector<std::string>{"1:s-2002-a", "1:s-2002-b", "1:s-3003"}));
  // The user's pictures and sound reached the engine from his player, tagged with his id.
  std::set<std::pair<int, int>> handed_back;
  for (const json& note : room.session.Find("note", "handBack"))
    handed_back.insert({Arg(note, "kind").get<int>(), Arg(note, "uid").get<int>()});
  EXPECT_TRUE(handed_back.count({1, 2002})) << "remote pictures";
  EXPECT_TRUE(handed_back.count({2, 2002})) << "remote sound";
  EXPECT_TRUE(handed_back.count({4, 0})) << "own pictures";

  ASSERT_EQ(room.Call("t-1", "rtc", "stop", json::object()), 0);
  ASSERT_GE(room.session.WaitFor("callback", "OnSelfLeave"), 0);
  lines = room.session.Lines();
  int stop_send = IndexOf(lines, 0, [](const json& j) { return Is(j, "call", "capture.StopSend"); });
  int leave = IndexOf(lines, 0, [](const json& j) { return Is(j, "call", "room.Leave"); });
  ASSERT_GE(stop_send, 0);
  EXPECT_TRUE(Is(lines[static_cast<size_t>(stop_send) + 1], "call", "capture.StopCapture"));
  EXPECT_LT(stop_send, leave);
  ASSERT_TRUE(room.Exit());
  EXPECT_EQ(room.session.Find("call", "player.Uninit").size(), 3u);
  EXPECT_EQ(room.session.Find("call", "UnInitMediaSdk").size(), 1u);
}

TEST(TernEndToEnd, CameraAndMicrophoneFailuresReachTheHost) {
  struct Case {
    const char* what;
    bool with_camera;
    bool video;
    json timeline;
    std::vector<std::string> acks;
  } cases[] = {
      {"capture events of camera and microphone",
       true,
       true,
       {{{"at", 50}, {"after", "StartCapture"}, {"event", "captureEvent"}, {"code", 2009}},
        {{"at", 100}, {"after", "StartCapture"}, {"event", "captureEvent"}, {"code", 2013}}},
       {"202|tern open camera failed!|1001|tern", "203|tern open mic failed!|1001|tern"}},
      {"no camera with video on",
       false,
       true,
       {{{"at", 100}, {"after", "StartCapture"}, {"event", "captureEvent"}, {"code", 2010}}},
       {"202|tern open camera failed!|1001|tern", "203|tern open mic failed!|1001|tern"}},
      {"no camera with video off is no failure",
       false,
       false,
       {{{"at", 100}, {"after", "StartCapture"}, {"event", "captureEvent"}, {"code", 2010}}},
       {"203|tern open mic failed!|1001|tern"}},
      {"a camera plugged in after the set-up is selected at publishing: no failure",
       false,
       true,
       {{{"at", 300},
         {"after", "start"},
         {"event", "deviceAdded"},
         {"kind", "camera"},
         {"name", "Web"},
         {"id", "cam-b"}},
        {{"at", 100}, {"after", "StartCapture"}, {"event", "captureEvent"}, {"code", 2010}}},
       {"203|tern open mic failed!|1001|tern"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A kind the scenario leaves out gets the stand-in's default device.
    json devices = {{"camera", json::array()}, {"microphone", {kMic}}, {"speaker", {kSpeaker}}};
    if (c.with_camera) devices["camera"].push_back(kCamera);
    TernRoom room(json{{"devices", devices}, {"timeline", c.timeline}});
    ASSERT_TRUE(room.Start());
    // Devices that come before the start come first.
    for (const json& entry : c.timeline) {
      if (entry.value("after", "") == "start") {
        ASSERT_GE(room.session.WaitFor("callback", "OnDeviceState"), 0);
      }
    }
    ASSERT_EQ(room.Call("c-1", "rtc", "streamConfig", Streams(c.video)), 0);
    ASSERT_EQ(room.Call("s-1", "rtc", "start", {{"type", "tern"}, {"data", Teacher()}}), 0);
    room.WaitNotifications("VideoAck", c.acks.size());
    room.vr.host().WaitQuiet(300, 3000);
    EXPECT_EQ(AckTexts(room.vr.Notifications("VideoAck")), c.acks);
    ASSERT_TRUE(room.Exit());
  }
}

TEST(TernEndToEnd, DuplicateStreamStopsTheEngine) {
  TernRoom room(
      json{{"timeline", {{{"at", 50}, {"after", "StartCapture"}, {"event", "captureEvent"}, {"code", 1013}}}}});
  ASSERT_TRUE(room.Start());
  ASSERT_EQ(room.Call("c-1", "rtc", "streamConfig", Streams(true)), 0);
  ASSERT_EQ(room.Call("s-1", "rtc", "start", {{"type", "tern"}, {"data", Teacher()}}), 0);
  ASSERT_GE(room.session.WaitFor("call", "room.Leave"), 0);
  EXPECT_TRUE(room.vr.WaitLog("exist the identity of stream,so exist!"));
  ASSERT_TRUE(room.Exit());
}
