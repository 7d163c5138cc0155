// Drives zarn-video-render with the stand-in engines for the screenshot
// check (video_render_screen_check.py), which runs this program under Wine
// and takes each screenshot with the X server's own tools. At every step
// this side writes <ZARN_SHOT_DIR>\<step>.ready (JSON: the program's window
// rectangle and what the step expects) and waits for <step>.done.
#include <windows.h>

#include <cstdlib>
#include <string>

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

// Hands the screen to the checker and waits until it has its picture.
bool Shot(HWND window, const std::string& step, const json& expect) {
  RECT r = {};
  GetWindowRect(window, &r);
  json ready = {{"x", r.left}, {"y", r.top}, {"w", r.right - r.left}, {"h", r.bottom - r.top}, {"expect", expect}};
  std::string base = ShotDir() + step;
  if (!zarn::test::WriteFileBytes(zarn::test::Widen(base + ".ready"), ready.dump())) return false;
  for (int i = 0; i < 600; ++i) {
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
  Sleep(1500);
  ASSERT_TRUE(Shot(window, "1-call", {{"large", "remote"}, {"small", "local"}}));

  PostMessageA(window, WM_LBUTTONUP, 0, 0);  // a click swaps the panes
  Sleep(800);
  ASSERT_TRUE(Shot(window, "2-swapped", {{"large", "local"}, {"small", "remote"}}));

  PostMessageA(window, WM_LBUTTONUP, 0, 0);
  ASSERT_EQ(vr.Call("c-1", "rtc", "config", {{"type", "rodi"}, {"data", {{"fakeRemoteLeave", true}}}})["status"], 0);
  Sleep(800);
  // The saved pictures so far, as the host was told.
  json acks = json::array();
  for (const auto& r : vr.host().Frames()) {
    if (r.frame.type != 2) continue;
    json j = json::parse(r.frame.data, nullptr, false);
    if (!j.is_object() || j.value("type", 0) != 3 || !j["info"].is_string()) continue;
    json info = json::parse(j["info"].get<std::string>(), nullptr, false);
    if (info.is_object() && info.value("messageType", "") == "pictureRecordAck") acks.push_back(info);
  }
  EXPECT_GE(acks.size(), 4u);
  ASSERT_TRUE(Shot(window, "3-left", {{"large", "left"}, {"small", "local"}, {"pictureRecordAck", acks}}));

  vr.Send(VideoRenderHost::Request("x", "window", "exit"));
  DWORD code = 99;
  ASSERT_TRUE(vr.WaitExit(15000, &code));
  EXPECT_EQ(code, 0u);
}
