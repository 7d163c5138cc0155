// Drives zarn-video-render with the stand-in engines for the screenshot
// check (video_render_screen_check.py), which runs this program under Wine
// and takes each screenshot with the X server's own tools. At every step
// this side writes <ZARN_SHOT_DIR>\<step>.ready (JSON: the program's window
// rectangle and what the step expects) and waits for <step>.done.
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/apps/VideoRenderHost.h"
#include "tests/support/TestPaths.h"

using nlohmann::json;
using zarn::test::VideoRenderHost;

namespace {

std::string ShotDir() {
  const char* dir = std::getenv("ZARN_SHOT_DIR");
  return dir ? std::string(dir) + "\\" : std::string();
}

// Hands the screen to the checker and waits until it is done with the step.
// The checker looks again until the screen shows what is expected, and it
// ends the whole run at its own deadline: the bound here is only a backstop.
bool Shot(HWND window, const std::string& step, const json& expect) {
  RECT r = {};
  GetWindowRect(window, &r);
  json ready = {{"x", r.left}, {"y", r.top}, {"w", r.right - r.left}, {"h", r.bottom - r.top}, {"expect", expect}};
  std::string base = ShotDir() + step;
  if (!zarn::test::WriteFileBytes(zarn::test::Widen(base + ".ready"), ready.dump())) return false;
  for (DWORD start = GetTickCount(); GetTickCount() - start < 170000;) {
    if (GetFileAttributesA((base + ".done").c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    Sleep(50);
  }
  return false;
}

}  // namespace

TEST(VideoRenderShots, PanesSwapLeftAndPictures) {
  ASSERT_FALSE(ShotDir().empty()) << "run by video_render_screen_check.py";
  VideoRenderHost vr(L"zarn-video-render-fake-engines.exe");
  ASSERT_TRUE(vr.Start());
  json teacher = {{"userId", "1001_pc"},
                  {"roomId", 77},
                  {"users", {{{"id", 1001}, {"type", 1}, {"sex", 1}}, {{"id", 2002}, {"type", 0}, {"sex", 2}}}}};
  ASSERT_EQ(vr.Call("s-1", "rtc", "start", {{"type", "rodi"}, {"data", teacher}})["status"], 0);
  ASSERT_EQ(vr.Call("s-2", "rtc", "streamConfig", {{"rtcPushStream", {{"audio", true}, {"video", true}}}})["status"],
            0);
  ASSERT_EQ(vr.Call("w-1", "window", "show")["status"], 0);
  HWND window = vr.FindMainWindow();
  ASSERT_TRUE(window);
  // Pictures every 500 ms of both sides.
  json record = {{"messageType", "start"},   {"lessonPlanId", "L9"}, {"interval", 500},
                 {"directoryName", "shots"}, {"prefix", "p-"},       {"recordType", "local,remote"}};
  ASSERT_EQ(vr.Call("u-1", "util", "recordPicture", record)["status"], 0);
  ASSERT_TRUE(Shot(window, "1-call", {{"large", "remote"}, {"small", "local"}}));

  PostMessageA(window, WM_LBUTTONUP, 0, 0);  // a click swaps the panes
  ASSERT_TRUE(Shot(window, "2-swapped", {{"large", "local"}, {"small", "remote"}}));

  PostMessageA(window, WM_LBUTTONUP, 0, 0);
  ASSERT_EQ(vr.Call("c-1", "rtc", "config", {{"type", "rodi"}, {"data", {{"fakeRemoteLeave", true}}}})["status"], 0);
  // The saved pictures so far, as the host was told.
  std::vector<json> acks;
  for (DWORD start = GetTickCount(); GetTickCount() - start < 60000; Sleep(50)) {
    acks = vr.Notifications("pictureRecordAck");
    if (acks.size() >= 4) break;
  }
  EXPECT_GE(acks.size(), 4u);
  ASSERT_TRUE(Shot(window, "3-left", {{"large", "left"}, {"small", "local"}, {"pictureRecordAck", acks}}));

  vr.Send(VideoRenderHost::Request("x", "window", "exit"));
  DWORD code = 99;
  ASSERT_TRUE(vr.WaitExit(15000, &code));
  EXPECT_EQ(code, 0u);
}
