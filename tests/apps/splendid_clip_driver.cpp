// Drives zarn-video-render (with the stand-in engines and the stand-in face
// plug-in) through highlight clips, for splendid_clip_check.py, which runs
// this program under Wine and checks the files with Linux tools afterwards.
// The host's temp folder is ZARN_CLIP_TEMP (prepared by the script: the
// local store may hold earlier clips); every acknowledgement is written to
// <temp>acks.json.
//
// The course: two host clips (one runs its length, one is stopped), a plug-in
// trigger during a clip, a triggered clip, and one trigger too many.
#include <windows.h>

#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/apps/VideoRenderHost.h"
#include "tests/support/TestPaths.h"

using nlohmann::json;
using zarn::test::VideoRenderHost;

namespace {

const char kBoardTitle[] = "zarn clip board";

// The windows the clips capture: a green board, and the teacher-centre
// window as the host names its class. Their own thread keeps them painted.
class Windows {
 public:
  Windows() {
    thread_ = std::thread([this] { Run(); });
    while (!ready_) Sleep(10);
  }
  ~Windows() {
    PostThreadMessageA(thread_id_, WM_QUIT, 0, 0);
    thread_.join();
  }

 private:
  void Run() {
    thread_id_ = GetCurrentThreadId();
    WNDCLASSA board = {};
    board.lpfnWndProc = DefWindowProcA;
    board.hInstance = GetModuleHandleA(nullptr);
    board.hbrBackground = CreateSolidBrush(RGB(0, 160, 80));
    board.lpszClassName = "ZarnClipBoard";
    RegisterClassA(&board);
    WNDCLASSA centre = board;
    centre.hbrBackground = CreateSolidBrush(RGB(30, 60, 200));
    centre.lpszClassName = "Chrome_WidgetWin_1";
    RegisterClassA(&centre);
    HWND vovu = CreateWindowExA(0, "Chrome_WidgetWin_1", "vovu", WS_POPUP | WS_VISIBLE, 0, 0, 1100, 700, nullptr,
                                nullptr, board.hInstance, nullptr);
    HWND clip = CreateWindowExA(WS_EX_TOPMOST, "ZarnClipBoard", kBoardTitle, WS_POPUP | WS_VISIBLE, 40, 40, 640, 400,
                                nullptr, nullptr, board.hInstance, nullptr);
    UpdateWindow(vovu);
    UpdateWindow(clip);
    ready_ = true;
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
    DestroyWindow(clip);
    DestroyWindow(vovu);
  }

  std::thread thread_;
  DWORD thread_id_ = 0;
  volatile bool ready_ = false;
};

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

json StartClip(int duration_ms) {
  return {{"messageType", "videoRecord"},
          {"video",
           {{"title", kBoardTitle},
            {"snapRect", {{"x", 0}, {"y", 0}, {"w", 640}, {"h", 400}}},
            {"duration", duration_ms},
            {"fs", 15},
            {"snapInterval", 1000}}}};
}

}  // namespace

TEST(SplendidClip, HostAndTriggeredClips) {
  std::string temp = Env("ZARN_CLIP_TEMP");
  ASSERT_FALSE(temp.empty());
  if (temp.back() != '\\') temp += '\\';
  const std::string cue = temp + "trigger.cue";
  Windows windows;
  std::string bin = zarn::test::Narrow(zarn::test::BinDir());
  json scenario = {{"faceai", {{"resultEvery", 15}, {"triggerFile", cue}}}};
  ASSERT_TRUE(zarn::test::WriteFileBytes(zarn::test::Widen(temp + "scenario.json"), scenario.dump()));
  VideoRenderHost vr(L"zarn-video-render-fake-engines.exe", zarn::test::Widen(temp));
  ASSERT_TRUE(vr.Start(zarn::test::Widen("--facedll=" + bin + "zarnface.dll face=true&role=1&userId=1001&roomId=77"),
                       {{"ZARN_STANDIN_SCENARIO", temp + "scenario.json"},
                        {"ZARN_STANDIN_JOURNAL", temp + "face-journal.jsonl"},
                        {"ZARN_TEST_MONITOR", "200;10,16384,8192"}}));
  ASSERT_EQ(
      vr.Call("u-1", "window", "updateInfo", {{"type", "teacher"}, {"data", {{"lessonPlanId", "L77"}}}})["status"], 0);
  json teacher = {
      {"userId", "1001_pc"}, {"roomId", 77}, {"users", {{{"id", 1001}, {"type", 1}}, {{"id", 2002}, {"type", 0}}}}};
  ASSERT_EQ(vr.Call("s-1", "rtc", "start", {{"type", "rodi"}, {"data", teacher}})["status"], 0);
  // The plug-in is set up after the first resource sample and sees the remote video.
  ASSERT_TRUE(vr.WaitNotification("AiFace", 15000).is_object());
  EXPECT_EQ(vr.Call("f-1", "util", "setFaceParam", {{"isTriggerVideo", "true"}})["status"], 0);
  ASSERT_TRUE(vr.WaitLog("SetAiCallback(AiCallback_TriggerVideo, CbTriggerVideo)"));

  auto acks = [&] { return vr.Notifications("videoRecordAck"); };
  auto wait_acks = [&](size_t n, DWORD ms) {
    for (DWORD waited = 0; acks().size() < n && waited < ms; waited += 50) Sleep(50);
    return acks().size() >= n;
  };

  // A clip that runs its length; a second start and a trigger meanwhile are refused.
  EXPECT_EQ(vr.Call("v-1", "util", "videoRecord", StartClip(3000))["status"], 0);
  ASSERT_TRUE(wait_acks(1, 10000));
  EXPECT_EQ(vr.Call("v-2", "util", "videoRecord", StartClip(3000))["status"], 0);
  ASSERT_TRUE(wait_acks(2, 10000));
  ASSERT_TRUE(zarn::test::WriteFileBytes(zarn::test::Widen(cue), "1"));
  EXPECT_TRUE(vr.WaitLog("is Recording AI not report to web", 5000));
  ASSERT_TRUE(wait_acks(3, 15000));

  // A clip stopped by the host.
  EXPECT_EQ(vr.Call("v-3", "util", "videoRecord", StartClip(10000))["status"], 0);
  ASSERT_TRUE(wait_acks(4, 10000));
  Sleep(1500);
  EXPECT_EQ(vr.Call("v-4", "util", "videoRecord", {{"messageType", "stopvideoRecord"}})["status"], 0);
  ASSERT_TRUE(wait_acks(5, 10000));

  // A triggered clip (stopped early to keep the test short), then one trigger too many.
  ASSERT_TRUE(zarn::test::WriteFileBytes(zarn::test::Widen(cue), "1"));
  ASSERT_TRUE(wait_acks(6, 10000));
  Sleep(1500);
  EXPECT_EQ(vr.Call("v-5", "util", "videoRecord", {{"messageType", "stopvideoRecord"}})["status"], 0);
  ASSERT_TRUE(wait_acks(7, 10000));
  ASSERT_TRUE(zarn::test::WriteFileBytes(zarn::test::Widen(cue), "1"));
  EXPECT_TRUE(vr.WaitLog("trigger enough!", 5000));
  Sleep(500);

  json all = acks();
  ASSERT_TRUE(zarn::test::WriteFileBytes(zarn::test::Widen(temp + "acks.json"), all.dump(1)));
  vr.Send(VideoRenderHost::Request("x", "window", "exit"));
  DWORD code = 99;
  EXPECT_TRUE(vr.WaitExit(15000, &code));
  EXPECT_EQ(code, 0u);
}
