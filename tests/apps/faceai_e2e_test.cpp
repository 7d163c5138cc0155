// The face-recognition plug-in host end to end: zarn-video-render with the
// stand-in engines (its CPU/memory samples scripted) loads the stand-in
// plug-in from its folder, forwards results, and reports each way the
// plug-in or the machine can fail as "AiFaceState".
#include <windows.h>

#include <fstream>
#include <map>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/apps/VideoRenderHost.h"
#include "tests/support/TestPaths.h"

using nlohmann::json;
using zarn::test::VideoRenderHost;

namespace {

std::string Bin() { return zarn::test::Narrow(zarn::test::BinDir()); }

// Samples every 100 ms: first a good one, then those given.
std::string Monitor(const std::string& rest = "") { return "100;10,16384,8192" + rest; }

std::vector<json> Journal(const std::string& path) {
  std::vector<json> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    json j = json::parse(line, nullptr, false);
    if (!j.is_discarded()) lines.push_back(j);
  }
  return lines;
}

json Teacher() {
  return {{"userId", "1001_pc"}, {"roomId", 77}, {"users", {{{"id", 1001}, {"type", 1}}, {{"id", 2002}, {"type", 0}}}}};
}

}  // namespace

TEST(FaceAiE2e, EachFailureGivesItsState) {
  const std::string bin = Bin();
  struct Case {
    const char* name;
    std::string args;
    json scenario;
    std::string monitor;
    int errCode;
    const char* reason;
    const char* log;
  } cases[] = {
      {"not enabled", "role=1", json::object(), Monitor(), 0, "StartEnable", nullptr},
      {"plug-in outside the program's folder", "--facedll=" + bin + "sub\\..\\..\\zarnface.dll face=true&role=1",
       json::object(), Monitor(), 0, "LoadAiDll", "face plug-in outside the program's folder refused"},
      {"no SupportFunctions", "--facedll=" + bin + "zarnface_nosupport.dll face=true&role=1", json::object(), Monitor(),
       0, "SupportFunctions", "Not SupportFunctions"},
      {"null instance",
       "--facedll=" + bin + "zarnface.dll face=true&role=1",
       {{"faceai", {{"create", "null"}}}},
       Monitor(),
       0,
       "CreateAiInstance",
       nullptr},
      {"Init throws",
       "--facedll=" + bin + "zarnface.dll face=true&role=1",
       {{"faceai", {{"init", "throw"}}}},
       Monitor(),
       0,
       "AiDllInit",
       nullptr},
      {"memory short at the first sample", "--facedll=" + bin + "zarnface.dll face=true&role=1", json::object(),
       "100;10,4096,8192", 1, "Memory", "first close ai"},
      {"free memory short at the first sample", "--facedll=" + bin + "zarnface.dll face=true&role=1", json::object(),
       "100;10,16384,1500", 1, "FreeMemory", "first close ai"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VideoRenderHost vr(L"zarn-video-render-fake-engines.exe");
    std::string temp = zarn::test::Narrow(vr.temp());
    ASSERT_TRUE(zarn::test::WriteFileBytes(zarn::test::Widen(temp + "scenario.json"), c.scenario.dump()));
    ASSERT_TRUE(vr.Start(zarn::test::Widen(c.args),
                         {{"ZARN_STANDIN_SCENARIO", temp + "scenario.json"}, {"ZARN_TEST_MONITOR", c.monitor}}));
    json state = vr.WaitNotification("AiFaceState", 10000);
    ASSERT_TRUE(state.is_object());
    EXPECT_EQ(state["state"], "stop");
    EXPECT_EQ(state["errCode"], c.errCode);
    EXPECT_EQ(state["reason"], c.reason);
    if (c.log) {
      EXPECT_TRUE(vr.WaitLog(c.log, 5000)) << c.log;
    }
    vr.Send(VideoRenderHost::Request("x", "window", "exit"));
    EXPECT_TRUE(vr.WaitExit(15000));
  }
}

TEST(FaceAiE2e, ResultsReachTheHostAndTheGuardStopsThePlugin) {
  VideoRenderHost vr(L"zarn-video-render-fake-engines.exe");
  std::string temp = zarn::test::Narrow(vr.temp());
  std::string journal = temp + "journal.jsonl";
  json scenario = {{"faceai", {{"resultEvery", 5}}}};
  ASSERT_TRUE(zarn::test::WriteFileBytes(zarn::test::Widen(temp + "scenario.json"), scenario.dump()));
  // After the first sample: good ones while the results flow, then high CPU
  // load; a sample without time passed in between is skipped.
  std::string monitor = "300;10,16384,8192";
  for (int i = 0; i < 10; ++i) monitor += ";10,16384,8192";
  for (int i = 0; i < 3; ++i) monitor += ";95,16384,8192";
  monitor += ";-1,16384,8192";
  for (int i = 0; i < 3; ++i) monitor += ";95,16384,8192";
  ASSERT_TRUE(vr.Start(zarn::test::Widen("--facedll=" + Bin() + "zarnface.dll face=true&role=1&userId=1001&roomId=77"),
                       {{"ZARN_STANDIN_SCENARIO", temp + "scenario.json"},
                        {"ZARN_STANDIN_JOURNAL", journal},
                        {"ZARN_TEST_MONITOR", monitor}}));
  ASSERT_EQ(vr.Call("s-1", "rtc", "start", {{"type", "rodi"}, {"data", Teacher()}})["status"], 0);
  json result = vr.WaitNotification("AiFace", 10000);
  ASSERT_TRUE(result.is_object()) << json(Journal(journal)).dump();
  EXPECT_EQ(result["faceCount"], 1);
  EXPECT_EQ(result["distance"], 66);
  EXPECT_EQ(result["emotion"], 2);
  EXPECT_NEAR(result["focus"].get<double>(), 0.75, 1e-6);
  // The stand-in's texts after n pictures: "max-<n>" inline, the other past the inline buffer.
  const std::string max_time = result["maxSendTime"].get<std::string>();
  ASSERT_EQ(max_time.rfind("max-", 0), 0u) << max_time;
  EXPECT_EQ(result["minSendTime"], "min-" + max_time.substr(4) + "-of-a-long-text");

  // The sixth bad sample in a row (the skipped one not counted) closes the plug-in's input.
  json state = vr.WaitNotification("AiFaceState", 10000);
  ASSERT_TRUE(state.is_object());
  EXPECT_EQ(state["reason"], "CPU");
  EXPECT_EQ(state["errCode"], 2);
  EXPECT_TRUE(vr.WaitLog("condition close ai"));
  Sleep(600);
  EXPECT_EQ(vr.Notifications("AiFaceState").size(), 1u);
  size_t results_at_close = vr.Notifications("AiFace").size();
  Sleep(1500);
  EXPECT_LE(vr.Notifications("AiFace").size(), results_at_close + 1) << "no pictures reach the plug-in";
  EXPECT_EQ(vr.Call("r-1", "util", "restartFaceAI", "{}")["status"], 0);
  vr.Send(VideoRenderHost::Request("x", "window", "exit"));
  EXPECT_TRUE(vr.WaitExit(15000));

  std::map<std::string, std::vector<json>> calls;
  for (const json& line : Journal(journal))
    if (line.value("kind", "") == "call") calls[line["name"].get<std::string>()].push_back(line["args"]);
  ASSERT_EQ(calls["SetUserInfo"].size(), 1u);
  EXPECT_EQ(calls["SetUserInfo"][0], json({{"roomId", "77"}, {"userId", "1001"}}));
  ASSERT_EQ(calls["Init"].size(), 1u);
  EXPECT_EQ(calls["Init"][0]["platform"], "windows");
  ASSERT_EQ(calls["SetIntOption"].size(), 2u);
  EXPECT_EQ(calls["SetIntOption"][0], json({{"index", 0}, {"value", 1000}}));
  EXPECT_EQ(calls["SetIntOption"][1], json({{"index", 1}, {"value", 2000}}));
  ASSERT_EQ(calls["SetRangeOption"].size(), 2u);
  EXPECT_EQ(calls["SetRangeOption"][0]["values"], json({60, 75}));
  EXPECT_EQ(calls["PushFrame"].size(), 1u) << "the remote user's pictures reached the plug-in";
  EXPECT_EQ(calls["Release"].size(), 1u);
  // The plug-in wrote its log into the folder it was given.
  std::string log_dir = calls["Init"][0]["logDir"].get<std::string>();
  EXPECT_NE(GetFileAttributesA((log_dir + "faceai-standin.log").c_str()), INVALID_FILE_ATTRIBUTES) << log_dir;
}

TEST(FaceAiE2e, ExitWhileThePluginIsBeingSetUpEndsTheProgram) {
  // The plug-in's Init runs on the face-AI thread; "exit" comes while it is inside.
  struct Case {
    const char* name;
    int initMs;
    bool released;  // the set-up ended in time and the exit released the plug-in
  } cases[] = {
      {"Init ends during the exit", 3000, true},
      {"Init does not end", 120000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VideoRenderHost vr(L"zarn-video-render-fake-engines.exe");
    std::string temp = zarn::test::Narrow(vr.temp());
    std::string journal = temp + "journal.jsonl";
    json scenario = {{"faceai", {{"initSleepMs", c.initMs}}}};
    ASSERT_TRUE(zarn::test::WriteFileBytes(zarn::test::Widen(temp + "scenario.json"), scenario.dump()));
    ASSERT_TRUE(vr.Start(zarn::test::Widen("--facedll=" + Bin() + "zarnface.dll face=true&role=1"),
                         {{"ZARN_STANDIN_SCENARIO", temp + "scenario.json"},
                          {"ZARN_STANDIN_JOURNAL", journal},
                          {"ZARN_TEST_MONITOR", Monitor()}}));
    auto calls = [&](const std::string& name) {
      size_t n = 0;
      for (const json& line : Journal(journal)) n += line.value("kind", "") == "call" && line.value("name", "") == name;
      return n;
    };
    for (DWORD waited = 0; calls("Init") == 0 && waited < 15000; waited += 20) Sleep(20);
    ASSERT_EQ(calls("Init"), 1u) << "the set-up reached the plug-in's Init";
    vr.Send(VideoRenderHost::Request("x", "window", "exit"));
    DWORD code = 99;
    EXPECT_TRUE(vr.WaitExit(20000, &code)) << "the program ended";
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(calls("Release"), c.released ? 1u : 0u);
  }
}
