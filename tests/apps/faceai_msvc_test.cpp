// A face plug-in built as its maker builds it (clang in MSVC mode, no C++
// runtime) loads against the real program: it imports the program's IZARN_AI
// under the Windows compiler's names, derives its object from it, gets the
// program's calls by its table's slots, and hands its results over as that
// compiler hands over a record of its library's strings. A deployment of its
// own: the program, the stand-in RTC SDKs (Agora's plays a remote user's
// pictures for the plug-in) and the plug-in in one folder.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/apps/VideoRenderHost.h"
#include "tests/support/StandInSession.h"
#include "tests/support/TestPaths.h"

using nlohmann::json;
using zarn::test::Narrow;
using zarn::test::Widen;

namespace {

std::vector<std::string> Lines(const std::wstring& path) {
  std::vector<std::string> lines;
  std::string text = zarn::test::ReadFileBytes(path);
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

// The first line starting with word and a space; empty when none.
std::string LineOf(const std::vector<std::string>& lines, const std::string& word) {
  for (const std::string& line : lines)
    if (line.rfind(word + " ", 0) == 0 || line == word) return line;
  return "";
}

class FaceAiMsvcPlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = zarn::test::MakeTempDir(L"faceai-msvc");
    deploy_ = root_ + L"deploy\\";
    host_temp_ = root_ + L"host\\";
    ASSERT_TRUE(CreateDirectoryW(deploy_.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(host_temp_.c_str(), nullptr));
    // The program binds all four RTC SDKs when it loads; the Agora one plays the room.
    for (const wchar_t* file :
         {L"zarn-video-render.exe", L"agora_rtc_sdk.dll", L"BRAnyChatCore.dll", L"TernMedia.dll", L"zegoliveroom.dll"})
      ASSERT_TRUE(CopyFileW((zarn::test::BinDir() + file).c_str(), (deploy_ + file).c_str(), FALSE)) << Narrow(file);
    ASSERT_TRUE(CopyFileW(Widen(FACE_PLUGIN_PROBE).c_str(), (deploy_ + L"zarnface_msvc.dll").c_str(), FALSE));
  }
  void TearDown() override { zarn::test::RemoveTree(root_); }

  std::wstring root_, deploy_, host_temp_;
};

}  // namespace

TEST_F(FaceAiMsvcPlugin, LoadsAgainstTheProgramAndGetsItsCalls) {
  const std::wstring log = deploy_ + L"zarnface_msvc.log";
  {
    zarn::test::VideoRenderHost vr(deploy_ + L"zarn-video-render.exe", host_temp_);
    zarn::test::StandInSession session(host_temp_,
                                       {{"media", {{"width", 160}, {"height", 120}, {"fps", 15}}},
                                        {"timeline", {{{"at", 50}, {"event", "userJoined"}, {"uid", 2002}}}}});
    ASSERT_TRUE(
        vr.Start(Widen("--facedll=" + Narrow(deploy_) + "zarnface_msvc.dll face=true&role=1&userId=1001&roomId=77"),
                 session.Environment()));
    // No CPU judgement on this shared machine: frames must keep flowing.
    EXPECT_EQ(vr.Call("f-1", "util", "setFaceParam", {{"cpuPercent", 100}})["status"], 0);
    const json streams = {{"messageType", "streamsOptions"},
                          {"rtcPushStream", {{"audio", true}, {"video", true}}},
                          {"rtcPullStream", {{{"userId", 2002}, {"audio", true}, {"video", true}}}}};
    EXPECT_EQ(vr.Call("c-1", "rtc", "streamConfig", streams)["status"], 0);
    const json teacher = {
        {"userId", "1001_pc"}, {"roomId", "77"}, {"users", {{{"id", 1001}, {"type", 1}}, {{"id", 2002}, {"type", 0}}}}};
    ASSERT_EQ(vr.Call("s-1", "rtc", "start", {{"type", "rodi"}, {"data", teacher}})["status"], 0);
    EXPECT_TRUE(vr.WaitLog("AiLogPath: ", 20000)) << "the instance was made and set up";
    const DWORD start = GetTickCount();
    while (LineOf(Lines(log), "PushFrame").empty() && GetTickCount() - start < 20000) Sleep(50);
    // The plug-in's results: each time exactly as it sent it, the short (inline)
    // and the long (heap) strings alike.
    const json expected[] = {
        {{"maxSendTime", "07:30:15.250 ok"},
         {"minSendTime", "2024-03-05 07:29:45.125 lesson start"},
         {"faceCount", 2},
         {"distance", 55},
         {"emotion", 3},
         {"focus", 0.5}},
        {{"maxSendTime", "2024-03-05 07:31:00.000 after the break"},
         {"minSendTime", "07:30:59"},
         {"faceCount", 0},
         {"distance", -444},
         {"emotion", -444},
         {"focus", 0.25}},
    };
    const size_t want = sizeof(expected) / sizeof(expected[0]);
    while (vr.Notifications("AiFace").size() < want && GetTickCount() - start < 20000) Sleep(50);
    const std::vector<json> results = vr.Notifications("AiFace");
    ASSERT_EQ(results.size(), want);
    for (size_t i = 0; i < want; ++i) {
      SCOPED_TRACE(results[i].dump());
      for (const auto& field : expected[i].items()) EXPECT_EQ(results[i][field.key()], field.value()) << field.key();
    }
    EXPECT_TRUE(vr.Notifications("AiFaceState").empty()) << vr.Notifications("AiFaceState")[0].dump();
    vr.Send(zarn::test::VideoRenderHost::Request("x", "window", "exit"));
    EXPECT_TRUE(vr.WaitExit(15000));
  }

  const std::vector<std::string> lines = Lines(log);
  std::string all;
  for (const std::string& line : lines) all += line + "\n";
  SCOPED_TRACE(all);
  EXPECT_EQ(LineOf(lines, "members"), "members 1 1 1 1 1 1 1 1")
      << "constructors return the object and install the table; assignments return the object";
  std::string folder = Narrow(deploy_);
  EXPECT_EQ(LineOf(lines, "CreateAiInstance"), "CreateAiInstance " + folder);
  EXPECT_EQ(LineOf(lines, "SetUserInfo"), "SetUserInfo 1001 77");
  EXPECT_EQ(LineOf(lines, "Init").rfind("Init windows ", 0), 0u);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "SetIntOption 0 1000"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "SetIntOption 1 2000"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "SetRangeOption 0 60 75"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "SetRangeOption 1 200 100"), lines.end());
  // The remote user's picture by value: its size, depth, length and time all arrived.
  int width = 0, height = 0, bits = 0, length = 0, recent = 0;
  ASSERT_EQ(std::sscanf(LineOf(lines, "PushFrame").c_str(), "PushFrame %d %d %d %d %d", &width, &height, &bits, &length,
                        &recent),
            5);
  EXPECT_GT(width, 0);
  EXPECT_GT(height, 0);
  EXPECT_TRUE(bits == 24 || bits == 32) << bits;
  EXPECT_EQ(length % height, 0);
  EXPECT_GE(length / height, width * bits / 8);
  EXPECT_EQ(recent, 1);
  // The program destroyed each record as that compiler's callee must: every
  // heap block of its strings, big ones by the library's rule, is free again.
  EXPECT_EQ(LineOf(lines, "Result 1"), "Result 1 blocks 4 released 4");
  EXPECT_EQ(LineOf(lines, "Result 2"), "Result 2 blocks 3 released 3");
  EXPECT_EQ(lines.back(), "Release");
}
