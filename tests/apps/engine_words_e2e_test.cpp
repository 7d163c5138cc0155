// Every engine the program is built with, by its word, end to end: the real
// program through the test host over the stand-in SDKs, which share one
// journal. Adding an engine is one line of kEngines.
#include <windows.h>

#include <set>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/apps/VideoRenderHost.h"
#include "tests/support/StandInSession.h"

using nlohmann::json;
using zarn::test::StandInSession;
using zarn::test::VideoRenderHost;

namespace {

struct EngineWord {
  const char* word;
  const char* join_call;   // the stand-in's journal call that joins the room
  const char* leave_call;  // ... and that leaves it
};

const EngineWord kEngines[] = {
    {"rodi", "joinChannel", "leaveChannel"},
    {"acrtc", "BRAC_EnterRoom", "BRAC_LeaveRoom"},
    {"zego", "LoginRoom", "LogoutRoom"},
    {"tern", "room.Join", "room.Leave"},
};

size_t CallCount(const StandInSession& s, const std::string& name) { return s.Find("call", name).size(); }

bool WaitCalls(const StandInSession& s, const std::string& name, size_t n) {
  DWORD start = GetTickCount();
  while (CallCount(s, name) < n && GetTickCount() - start < 10000) Sleep(20);
  return CallCount(s, name) >= n;
}

}  // namespace

TEST(EngineWords, EveryEngineIsAnnouncedStartedAndSwitchedByItsWord) {
  VideoRenderHost vr;
  StandInSession session(vr.temp(), json::object());
  ASSERT_TRUE(vr.Start(L"", session.Environment()));
  json engines = vr.WaitNotification("engineFunctions");
  ASSERT_TRUE(engines.is_object());
  std::set<std::string> announced, built;
  for (auto it = engines["engines"].begin(); it != engines["engines"].end(); ++it) announced.insert(it.key());
  for (const EngineWord& e : kEngines) built.insert(e.word);
  EXPECT_EQ(announced, built);

  const json data = {{"userId", "1001_pc"}, {"roomId", "77"}, {"key", "k"}, {"users", {{{"id", 1001}, {"type", 1}}}}};
  // Each word in turn, twice round: starting one stops the one before.
  const EngineWord* previous = nullptr;
  for (int round = 1; round <= 2; ++round) {
    for (const EngineWord& e : kEngines) {
      SCOPED_TRACE(std::string(e.word) + " round " + std::to_string(round));
      std::string uuid = std::string("s-") + e.word + std::to_string(round);
      ASSERT_EQ(vr.Call(uuid, "rtc", "start", {{"type", e.word}, {"data", data}})["status"], 0);
      EXPECT_TRUE(WaitCalls(session, e.join_call, static_cast<size_t>(round)));
      if (previous) {
        EXPECT_TRUE(WaitCalls(session, previous->leave_call, static_cast<size_t>(round - (previous > &e))));
      }
      json state = json::parse(vr.Call("q-" + uuid, "rtc", "queryUserState")["info"].get<std::string>());
      EXPECT_EQ(state["engine"], e.word);
      previous = &e;
    }
  }
  ASSERT_EQ(vr.Call("t-1", "rtc", "stop", json::object())["status"], 0);
  for (const EngineWord& e : kEngines) EXPECT_TRUE(WaitCalls(session, e.leave_call, 2)) << e.word;
  vr.Send(VideoRenderHost::Request("x", "window", "exit"));
  DWORD code = 99;
  EXPECT_TRUE(vr.WaitExit(15000, &code));
  EXPECT_EQ(code, 0u);
}
