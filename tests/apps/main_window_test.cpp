// The main window in-process: host commands that change its state, engine
// reports against the view's table, and which thread does the "dbg" dump.
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Util/LogWriter.h"
#include "VideoEngine/RoomContext.h"
#include "VideoRender/VideoView.h"
#include "apps/MainWindow.h"
#include "tests/support/TestPaths.h"

using nlohmann::json;
using namespace zarn;

namespace {

MessageContent WindowRequest(const std::string& action, const json& info) {
  MessageContent m;
  m.module = "window";
  m.action = action;
  m.uuid = "w";
  m.info = info.dump();
  m.raw = json({{"action", action}, {"info", info}}).dump();
  return m;
}

MainWindow::EngineFactory NoEngines() {
  return [](int, HWND) -> IVideoEngine* { return nullptr; };
}

// The window running its message loop on a GUI thread of its own.
class LiveWindow {
 public:
  LiveWindow() : window_(GetModuleHandleW(nullptr), NoEngines()) {
    gui_ = std::thread([this] {
      gui_thread_ = GetCurrentThreadId();
      window_.Run();
    });
    for (int i = 0; i < 500 && !(hwnd_ = FindOwnWindow()); ++i) Sleep(10);
    // The view comes right after the window.
    for (int i = 0; i < 500 && hwnd_ && !window_.view(); ++i) Sleep(10);
  }
  ~LiveWindow() {
    if (hwnd_) PostMessageW(hwnd_, WM_CLOSE, 0, 0);
    gui_.join();
  }
  MainWindow& window() { return window_; }
  HWND hwnd() const { return hwnd_; }
  DWORD gui_thread() const { return gui_thread_; }

 private:
  static HWND FindOwnWindow() {
    HWND found = nullptr;
    while ((found = FindWindowExA(nullptr, found, MainWindow::kClassName, nullptr))) {
      DWORD pid = 0;
      GetWindowThreadProcessId(found, &pid);
      if (pid == GetCurrentProcessId()) return found;
    }
    return nullptr;
  }

  MainWindow window_;
  std::thread gui_;
  std::atomic<DWORD> gui_thread_{0};
  HWND hwnd_ = nullptr;
};

}  // namespace

TEST(MainWindowCommands, MoveAndSizeAreClampedBeforeTheyAreStored) {
  MainWindow w(GetModuleHandleW(nullptr), NoEngines());
  struct Case {
    const char* action;
    const char* type;
    json data;
    int FollowLayout::*field;
    int stored;
  } cases[] = {
      {"move", "left", 30, &FollowLayout::left, 30},
      {"move", "left", -40, &FollowLayout::left, -40},
      {"move", "left", 1000000000000LL, &FollowLayout::left, kMaxLayoutValue},
      {"move", "top", -1000000000000LL, &FollowLayout::top, -kMaxLayoutValue},
      {"move", "top", 4000000000LL, &FollowLayout::top, kMaxLayoutValue},
      {"size", "width", 320, &FollowLayout::width, 320},
      {"size", "width", -5, &FollowLayout::width, 0},
      {"size", "height", UINT64_MAX, &FollowLayout::height, kMaxLayoutValue},
      {"size", "height", 2147483648LL, &FollowLayout::height, kMaxLayoutValue},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.action) + " " + c.type + " " + c.data.dump());
    MessageContent m = WindowRequest(c.action, {{"type", c.type}, {"data", c.data}});
    w.OnWindowCommand(&m);
    EXPECT_EQ(w.layout().*c.field, c.stored);
  }
}

TEST(MainWindowCommands, TimeOffsetOfAnotherKindIsZero) {
  MainWindow w(GetModuleHandleW(nullptr), NoEngines());
  CRoomContext& room = CRoomContext::GetInstance();
  struct Case {
    json value;
    int64_t offset;
  } cases[] = {{-500, -500}, {json::object(), 0},   {700, 700}, {"-500", 0}, {700, 700}, {nullptr, 0},
               {700, 700},   {json::array({1}), 0}, {1.9, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.dump());
    w.OnUpdateInfo({{"systemTimeOffset", c.value}});
    EXPECT_EQ(room.GetTimeOffset(), c.offset);
  }
  room.Clear();
}

TEST(MainWindowLive, EngineReportsReachTheViewByTheEventTable) {
  CRoomContext& room = CRoomContext::GetInstance();
  room.SetUserId("1001");
  // With own video on, every user but the own one is shown on the remote side.
  PushStreamOption push = room.GetPushStream();
  push.video = true;
  room.SetPushStream(push);
  LiveWindow live;
  ASSERT_NE(live.hwnd(), nullptr);
  MainWindow& w = live.window();
  ASSERT_NE(w.view(), nullptr);
  const uint32_t remote_bits =
      CVideoView::kRemoteJoined | CVideoView::kRemoteLeft | CVideoView::kRemoteCameraFailed | CVideoView::kRemoteVideo;
  struct Step {
    const char* name;
    int kind;
    int value;
    uint32_t remote_state;  // the view's remote bits afterwards
  } steps[] = {
      {"user in the room", kEventUserJoined, 0, CVideoView::kRemoteJoined},
      {"camera state 0 reports nothing", kEventCameraState, 0, CVideoView::kRemoteJoined},
      {"camera failed", kEventCameraState, 1, CVideoView::kRemoteJoined | CVideoView::kRemoteCameraFailed},
      {"device change is not the view's", kEventDeviceChanged, 1,
       CVideoView::kRemoteJoined | CVideoView::kRemoteCameraFailed},
      {"unknown kind", 42, 1, CVideoView::kRemoteJoined | CVideoView::kRemoteCameraFailed},
      {"user left", kEventUserLeft, 0, CVideoView::kRemoteLeft | CVideoView::kRemoteCameraFailed},
      {"back again", kEventUserJoined, 0, CVideoView::kRemoteJoined},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    w.OnEngineEvent(s.kind, "2002", s.value);
    EXPECT_EQ(w.view()->state() & remote_bits, s.remote_state);
  }
  VideoFrame frame;
  frame.bitsPerPixel = 24;
  frame.width = 4;
  frame.height = 2;
  frame.size = 4 * 3 * 2;
  frame.data = std::shared_ptr<uint8_t[]>(new uint8_t[frame.size]());
  EXPECT_FALSE(w.OnVideoFrame(nullptr, "2002"));
  EXPECT_TRUE(w.OnVideoFrame(&frame, "2002"));
  frame.size = 5;  // the buffer does not hold the picture
  EXPECT_FALSE(w.OnVideoFrame(&frame, "2002"));
  CRoomContext::GetInstance().Clear();
}

TEST(MainWindowLive, DpiDumpRunsOnTheGuiThread) {
  std::wstring dir = test::MakeTempDir(L"dbg");
  std::string log = test::Narrow(dir) + "main-window.log";
  ASSERT_TRUE(LogInit(log, 6, kLogSinkFile));
  {
    LiveWindow live;
    ASSERT_NE(live.hwnd(), nullptr);
    MessageContent m;
    m.module = "debug";
    m.action = "dbg";
    m.raw = "{}";
    EXPECT_EQ(live.window().OnDebugCommand(&m), 0);
    // The dump is posted to the GUI thread: wait for its lines.
    std::string text;
    std::smatch found;
    const std::regex line(R"(\[(\d+) *\] \[[^\]]*\] isDpiHook: )");
    for (int i = 0; i < 250 && !std::regex_search(text, found, line); ++i) {
      Sleep(20);
      CLogWriter::GetInstance().Flush(1000);
      text = test::ReadFileBytes(test::Widen(log));
    }
    ASSERT_TRUE(std::regex_search(text, found, line)) << text;
    EXPECT_EQ(std::stoul(found[1].str()), live.gui_thread()) << "the follow state is read off the GUI thread";
  }
  LogInit("", 1, 0);
  test::RemoveTree(dir);
}
