// Drives zarn-video-render (with the stand-in engines and the stand-in face
// plug-in) through highlight clips, for splendid_clip_check.py, which runs
// this program under Wine and checks the files with Linux tools afterwards.
// The host's temp folder is ZARN_CLIP_TEMP (prepared by the script: the
// local store may hold earlier clips); every acknowledgement is written to
// <temp>acks.json.
//
// The course: two host clips (one runs its length, one is stopped), a plug-in
// trigger during a clip, a triggered clip, and one trigger too many. Then,
// each in a sub-folder of its own: clips that the program's end (exit, a stop
// with exit, pipe loss, exit while the pipe's sender is held) cuts short;
// starts stopped at once, many times; and a clip in the stand-in AnyChat room
// where a second user starts to speak late.
#include <windows.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/apps/VideoRenderHost.h"
#include "tests/support/StandInSession.h"
#include "tests/support/TestPaths.h"

using nlohmann::json;
using zarn::test::StandInSession;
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

// A folder of its own below ZARN_CLIP_TEMP for one case (ending with a backslash).
std::string CaseFolder(const std::string& name) {
  std::string root = Env("ZARN_CLIP_TEMP");
  if (!root.empty() && root.back() != '\\') root += '\\';
  std::string folder = root + name + "\\";
  CreateDirectoryA(folder.c_str(), nullptr);
  return folder;
}

// zarn-video-render in the stand-in AnyChat room: the own user 1001 (the
// teacher) and user 2002, who speaks from the start (a 1400 Hz tone); the
// timeline may bring more users. Sound comes in 10 ms blocks.
class AnyChatClipRoom {
 public:
  AnyChatClipRoom(const std::string& folder, const json& timeline)
      : vr(L"zarn-video-render.exe", zarn::test::Widen(folder)),
        session(zarn::test::Widen(folder), {{"login", {{"uid", 1001}}},
                                            {"present", {{{"uid", 2002}, {"name", "2002_pc"}}}},
                                            {"media", {{"fps", 5}, {"frameMs", 10}}},
                                            {"timeline", timeline}}),
        folder_(folder) {}

  // Starts the program and enters the room of lesson L77.
  bool Enter() {
    if (!vr.Start(L"", session.Environment())) return false;
    json info = vr.Call("u-1", "window", "updateInfo", {{"type", "teacher"}, {"data", {{"lessonPlanId", "L77"}}}});
    if (!info.is_object() || info["status"] != 0) return false;
    // The teacher hears both users.
    json pull = {{{"userId", 2002}, {"audio", true}, {"video", true}},
                 {{"userId", 2008}, {"audio", true}, {"video", false}}};
    json streams = vr.Call("c-1", "rtc", "streamConfig",
                           {{"messageType", "streamsOptions"},
                            {"rtcPushStream", {{"audio", true}, {"video", true}}},
                            {"rtcPullStream", pull}});
    if (!streams.is_object() || streams["status"] != 0) return false;
    json data = {
        {"userId", "1001_pc"}, {"roomId", "77"}, {"users", {{{"id", 1001}, {"type", 1}}, {{"id", 2002}, {"type", 0}}}}};
    json started = vr.Call("s-1", "rtc", "start", {{"type", "acrtc"}, {"data", data}});
    if (!started.is_object() || started["status"] != 0) return false;
    return WaitInRoom();
  }
  std::vector<json> Acks() { return vr.Notifications("videoRecordAck"); }
  bool WaitAcks(size_t n, DWORD timeout_ms) {
    DWORD start = GetTickCount();
    while (Acks().size() < n && GetTickCount() - start < timeout_ms) Sleep(20);
    return Acks().size() >= n;
  }
  // Leaves the acknowledgements for the script.
  void SaveAcks() { zarn::test::WriteFileBytes(zarn::test::Widen(folder_ + "acks.json"), json(Acks()).dump(1)); }

  VideoRenderHost vr;
  StandInSession session;

 private:
  // The user 2002's first sound has reached the program.
  bool WaitInRoom() {
    return session.WaitFor(
               [](const json& line) {
                 return line.value("name", "") == "firstAudio" && line["args"].value("uid", 0) == 2002;
               },
               10000) >= 0;
  }

  std::string folder_;
};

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

TEST(SplendidClip, ClipCutShortByTheProgramsEndIsFinished) {
  Windows windows;
  enum How { kExit, kStopThenExit, kPipeLoss };
  struct Case {
    const char* folder;
    How how;
    DWORD afterMs;  // of the clip before the end comes
  } cases[] = {
      {"end-exit", kExit, 3000},
      {"end-stop-exit", kStopThenExit, 1500},
      {"end-pipe-loss", kPipeLoss, 1500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    AnyChatClipRoom room(CaseFolder(c.folder), json::array());
    ASSERT_TRUE(room.Enter());
    EXPECT_EQ(room.vr.Call("v-1", "util", "videoRecord", StartClip(10000))["status"], 0);
    ASSERT_TRUE(room.WaitAcks(1, 10000));
    Sleep(c.afterMs);
    if (c.how == kStopThenExit)
      room.vr.Send(VideoRenderHost::Request("v-2", "util", "videoRecord", {{"messageType", "stopvideoRecord"}}));
    if (c.how == kPipeLoss)
      room.vr.ClosePipe();
    else
      room.vr.Send(VideoRenderHost::Request("x", "window", "exit"));
    DWORD code = 99;
    EXPECT_TRUE(room.vr.WaitExit(30000, &code)) << "the program ended";
    EXPECT_EQ(code, 0u);
    room.SaveAcks();
  }
}

// The host's "exit" during a clip, on a machine so loaded that the pipe's
// sender gets no turn before the program's end: the end's acknowledgement
// still reaches the host.
TEST(SplendidClip, ClipCutShortByExitIsAcknowledgedUnderAHeldSender) {
  Windows windows;
  const std::string folder = CaseFolder("end-exit-held");
  VideoRenderHost vr(L"zarn-video-render-fake-engines.exe", zarn::test::Widen(folder));
  ASSERT_TRUE(vr.Start(L"", {{"ZARN_TEST_HOLD_SENDER_AT_EXIT", "1"}}));
  ASSERT_EQ(
      vr.Call("u-1", "window", "updateInfo", {{"type", "teacher"}, {"data", {{"lessonPlanId", "L77"}}}})["status"], 0);
  json teacher = {
      {"userId", "1001_pc"}, {"roomId", 77}, {"users", {{{"id", 1001}, {"type", 1}}, {{"id", 2002}, {"type", 0}}}}};
  ASSERT_EQ(vr.Call("s-1", "rtc", "start", {{"type", "rodi"}, {"data", teacher}})["status"], 0);
  EXPECT_EQ(vr.Call("v-1", "util", "videoRecord", StartClip(10000))["status"], 0);
  ASSERT_TRUE(vr.WaitNotification("videoRecordAck", 10000).is_object());
  Sleep(1500);
  vr.Send(VideoRenderHost::Request("x", "window", "exit"));
  DWORD code = 99;
  EXPECT_TRUE(vr.WaitExit(30000, &code)) << "the program ended";
  EXPECT_EQ(code, 0u);
  // Everything the program wrote has been read once the host sees its end close.
  for (DWORD start = GetTickCount(); !vr.host().disconnected() && GetTickCount() - start < 10000;) Sleep(20);
  EXPECT_TRUE(vr.host().disconnected());
  std::vector<json> acks = vr.Notifications("videoRecordAck");
  zarn::test::WriteFileBytes(zarn::test::Widen(folder + "acks.json"), json(acks).dump(1));
  std::vector<int> statuses;
  for (const json& a : acks) statuses.push_back(a.value("status", 0));
  EXPECT_EQ(statuses, (std::vector<int>{100, 201}));
}

TEST(SplendidClip, StartsStoppedAtOnceAreEachFinished) {
  Windows windows;
  AnyChatClipRoom room(CaseFolder("start-stop"), json::array());
  ASSERT_TRUE(room.Enter());
  // Each stop goes out right behind its start, before the start's reply.
  const int kPairs = 8;
  for (int i = 0; i < kPairs; ++i) {
    room.vr.Send(VideoRenderHost::Request("v-" + std::to_string(i), "util", "videoRecord", StartClip(10000)));
    room.vr.Send(VideoRenderHost::Request("s-" + std::to_string(i), "util", "videoRecord",
                                          {{"messageType", "stopvideoRecord"}}));
    if (!room.WaitAcks(2 * (i + 1), 10000)) {
      ADD_FAILURE() << "pair " << i << " was not finished";
      break;
    }
  }
  // A clip that runs its length afterwards.
  EXPECT_EQ(room.vr.Call("v-last", "util", "videoRecord", StartClip(2000))["status"], 0);
  EXPECT_TRUE(room.WaitAcks(2 * kPairs + 2, 15000));
  room.SaveAcks();
  room.vr.Send(VideoRenderHost::Request("x", "window", "exit"));
  EXPECT_TRUE(room.vr.WaitExit(30000));
}

TEST(SplendidClip, UserWhoStartsLateIsHeardWhenHeSpoke) {
  Windows windows;
  // User 2008 (an 800 Hz tone) joins and speaks about 4.5 s into the clip.
  AnyChatClipRoom room(CaseFolder("late-user"), {{{"at", 4700}, {"event", "userJoined"}, {"uid", 2008}}});
  ASSERT_TRUE(room.Enter());
  EXPECT_EQ(room.vr.Call("v-1", "util", "videoRecord", StartClip(6000))["status"], 0);
  ASSERT_TRUE(room.WaitAcks(2, 20000));
  room.SaveAcks();
  room.vr.Send(VideoRenderHost::Request("x", "window", "exit"));
  EXPECT_TRUE(room.vr.WaitExit(30000));
}
