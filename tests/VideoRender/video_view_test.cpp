// The view's call state: joins, leaves, camera failures, frames, the status
// pictures of each state, the enter-room watchdog, and what reaches the screen.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "Messages/VideoAckMessage.h"
#include "Util/WinHandle.h"
#include "VideoEngine/RoomContext.h"
#include "VideoRender/PictureHelpers.h"
#include "VideoRender/VideoView.h"
#include "tests/VideoRender/GdiplusSession.h"

using namespace zarn;

namespace {

// Registers the same global gtest environment as the picture tests, before any test runs.
const auto* const kGdiplus = ::testing::AddGlobalTestEnvironment(new zarn::test::GdiplusSession);

// A frame of one colour (24 bits, bottom-up rows).
VideoFrame Solid(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
  VideoFrame f;
  f.bitsPerPixel = 24;
  f.width = width;
  f.height = height;
  // Rows are padded to the stride; the zero-initialised allocation leaves the padding bytes at 0.
  uint32_t stride = DibStride(width, 24);
  f.size = stride * height;
  f.data = std::shared_ptr<uint8_t[]>(new uint8_t[f.size]());
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = f.data.get() + y * stride + x * 3;
      p[0] = b;
      p[1] = g;
      p[2] = r;
    }
  return f;
}

class ViewTest : public ::testing::Test {
 protected:
  // A topmost 250x190 popup, so its pixels can be read back from the screen. The small pane is the
  // bottom-right 170,130 to 250,190 and the large pane is the whole client area.
  void SetUp() override {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"ViewTestWindow";
    RegisterClassW(&wc);
    window_ = CreateWindowExW(WS_EX_TOPMOST, L"ViewTestWindow", L"", WS_POPUP, 0, 0, 250, 190, nullptr, nullptr,
                              nullptr, nullptr);
    CRoomContext& room = CRoomContext::GetInstance();
    room.Clear();
    room.SetUserId("1001");
    room.SetPushStream({true, true});  // with own video, only the own id is local
    view_ = std::make_unique<CVideoView>(window_);
    // Keeps the JSON of the last report and counts all of them.
    view_->SetReportSink([this](VideoAckMessage& ack) {
      last_ack_ = ack.toJson();
      ++reports_;
    });
    view_->SetPaneRects({170, 130, 250, 190}, {0, 0, 250, 190});
  }
  void TearDown() override {
    // The view is shut down and released before its window is destroyed.
    view_->Shutdown();
    view_.reset();
    DestroyWindow(window_);
    CRoomContext::GetInstance().Clear();
  }
  // A black 4x2 frame, enough to count as video.
  VideoFrame Frame() { return Solid(4, 2, 0, 0, 0); }

  HWND window_ = nullptr;
  std::unique_ptr<CVideoView> view_;
  std::atomic<int> reports_{0};
  std::string last_ack_;
};

}  // namespace

// Picture ids for the small and large panes follow from the flags, the swap, the own user's type
// and the elapsed ms; 0 means the pane shows video. The grace time includes 15000 ms and ends at
// 15001.
TEST(StatusPictures, ChoiceFollowsTheCallState) {
  using V = CVideoView;
  const uint32_t L = V::kLocalJoined, R = V::kRemoteJoined, LF = V::kLocalCameraFailed, RF = V::kRemoteCameraFailed,
                 LV = V::kLocalVideo, RV = V::kRemoteVideo, RL = V::kRemoteLeft, LL = V::kLocalLeft;
  struct Case {
    const char* name;
    uint32_t flags;
    bool swap;
    int own_type;
    DWORD since;
    int small, large;
  } cases[] = {
      {"nothing yet", 0, false, 1, 0, 112, 111},
      {"own user not in the room", R, false, 1, 0, 107, 114},
      {"own user left", L | LL | R, true, 1, 0, 107, 114},
      {"both in, no video", L | R, false, 1, 0, 112, 111},
      {"both in, both videos", L | R | LV | RV, false, 1, 0, 0, 0},
      {"both in, both cameras failed", L | R | LF | RF, false, 1, 0, 107, 113},
      {"swapped: own camera failed, teacher", L | R | LF | RV, true, 1, 0, 0, 109},
      {"swapped: own camera failed, other role", L | R | LF | RV, true, 2, 0, 0, 108},
      {"swapped: remote camera failed", L | R | RF | LV, true, 1, 0, 107, 0},
      {"remote missing within the grace time", L | LV, false, 1, 15000, 0, 111},
      {"remote missing after the grace time", L | LV, false, 1, 15001, 0, 115},
      {"remote left", L | RL, false, 1, 0, 112, 116},
      {"remote left, own camera failed", L | RL | LF, false, 1, 99999, 107, 116},
      {"remote missing, swapped", L | LV, true, 2, 0, 107, 0},
      {"remote missing, swapped, own camera failed", L | LF, true, 2, 0, 107, 108},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    V::PanePictures p = V::ChooseStatusPictures(c.flags, c.swap, c.own_type, c.since);
    EXPECT_EQ(p.small, c.small);
    EXPECT_EQ(p.large, c.large);
  }
}

TEST_F(ViewTest, TracksBothSidesOfTheCall) {
  VideoFrame frame = Frame();
  // Before Start and any join, a frame is rejected.
  EXPECT_FALSE(view_->OnVideoFrame(&frame, "2002")) << "frames before any join are dropped";
  view_->Start();
  EXPECT_EQ(view_->state(), 0u);
  // Start clears the state and arms the enter-room watchdog.
  EXPECT_TRUE(view_->watchdogArmed());
  struct Step {
    const char* name;
    void (CVideoView::*event)(const std::string&);
    const char* user;
    uint32_t state;
    int small, large;  // pictures shown afterwards
  } steps[] = {
      {"own join", &CVideoView::OnUserJoined, "1001", CVideoView::kLocalJoined, 112, 111},
      {"remote join", &CVideoView::OnUserJoined, "2002", CVideoView::kLocalJoined | CVideoView::kRemoteJoined, 112,
       111},
      {"remote camera", &CVideoView::OnCameraFailed, "2002",
       CVideoView::kLocalJoined | CVideoView::kRemoteJoined | CVideoView::kRemoteCameraFailed, 112, 113},
      {"remote leaves", &CVideoView::OnUserLeft, "2002",
       CVideoView::kLocalJoined | CVideoView::kRemoteCameraFailed | CVideoView::kRemoteLeft, 112, 116},
      {"remote back", &CVideoView::OnUserJoined, "2002", CVideoView::kLocalJoined | CVideoView::kRemoteJoined, 112,
       111},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    (view_.get()->*s.event)(s.user);
    EXPECT_EQ(view_->state(), s.state);
    EXPECT_EQ(view_->shownPictures().small, s.small);
    EXPECT_EQ(view_->shownPictures().large, s.large);
  }
  EXPECT_TRUE(view_->OnVideoFrame(&frame, "2002"));
  // A remote frame adds kRemoteVideo and leaves the other flags unchanged.
  EXPECT_EQ(view_->state(), CVideoView::kLocalJoined | CVideoView::kRemoteJoined | CVideoView::kRemoteVideo);
  EXPECT_EQ(view_->shownPictures().large, 0) << "the remote video is in the large pane";
  // Stop clears the whole state and disarms the watchdog.
  view_->Stop();
  EXPECT_EQ(view_->state(), 0u);
  EXPECT_FALSE(view_->watchdogArmed());
}

// A frame is taken only at 24 bits with positive dimensions and a size covering stride * height.
// At width 4, rows are 12 bytes, so 24 are needed and 23 fail.
TEST_F(ViewTest, DropsFramesTheirBufferDoesNotHold) {
  view_->Start();
  view_->OnUserJoined("1001");
  struct Case {
    const char* name;
    int width, height, bits;
    uint32_t size;
  } cases[] = {
      {"buffer one byte short", 4, 2, 24, 23},
      {"padding not counted", 3, 2, 24, 18},  // stride 12: 24 bytes needed
      {"16 bits", 4, 2, 16, 64},
      {"no height", 4, 0, 24, 64},
      {"negative width", -4, 2, 24, 64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VideoFrame f = Solid(4, 2, 1, 2, 3);
    f.width = c.width;
    f.height = c.height;
    f.bitsPerPixel = static_cast<uint16_t>(c.bits);
    f.size = c.size;
    EXPECT_FALSE(view_->OnVideoFrame(&f, "1001"));
  }
  // Each rejected frame is counted once.
  EXPECT_EQ(view_->droppedFrames(), 5u);
  EXPECT_EQ(view_->state() & CVideoView::kLocalVideo, 0u) << "a dropped frame is no video";
  VideoFrame larger = Solid(4, 2, 1, 2, 3);
  larger.size += 100;  // a reused buffer may be larger than the picture
  // A size above what the picture needs is accepted and not counted as dropped.
  EXPECT_TRUE(view_->OnVideoFrame(&larger, "1001"));
  EXPECT_EQ(view_->droppedFrames(), 5u);
}

// Only the local side sends video. Past the grace time the watchdog disarms and marks just the
// remote camera failed, so the large pane shows 113.
TEST_F(ViewTest, WatchdogMarksSidesWithoutVideoAfterTheGraceTime) {
  view_->Start();
  view_->OnUserJoined("1001");
  view_->OnUserJoined("2002");
  VideoFrame frame = Frame();
  view_->OnVideoFrame(&frame, "1001");
  view_->CheckEnterRoom(CVideoView::kEnterRoomGraceMs);
  EXPECT_TRUE(view_->watchdogArmed()) << "15000 ms are still within the grace time";
  view_->CheckEnterRoom(CVideoView::kEnterRoomGraceMs + 1);
  EXPECT_FALSE(view_->watchdogArmed());
  EXPECT_EQ(view_->state() & (CVideoView::kLocalCameraFailed | CVideoView::kRemoteCameraFailed),
            static_cast<uint32_t>(CVideoView::kRemoteCameraFailed));
  EXPECT_EQ(view_->shownPictures().large, 113);
  // Both users joined, so running out of time without video must not send a report.
  EXPECT_EQ(reports_, 0) << "in the room: no timeout report";
}

TEST_F(ViewTest, NoJoinIsReportedOncePerRun) {
  view_->Start();
  view_->CheckEnterRoom(CVideoView::kEnterRoomGraceMs + 1);
  EXPECT_FALSE(view_->watchdogArmed());
  EXPECT_EQ(view_->state(), 0u);
  // Nobody joined: exactly one report, with status 201, the fixed description text and the own
  // user id.
  ASSERT_EQ(reports_, 1);
  EXPECT_NE(last_ack_.find("\"status\":201"), std::string::npos) << last_ack_;
  EXPECT_NE(last_ack_.find("\"decription\":\"enter room timeout!\""), std::string::npos) << last_ack_;
  EXPECT_NE(last_ack_.find("\"userId\":\"1001\""), std::string::npos) << last_ack_;
  // A later remote join arms it again, but the run has had its report.
  view_->OnUserJoined("2002");
  // The join re-arms the watchdog, but this run has already reported, so nothing more is sent.
  EXPECT_TRUE(view_->watchdogArmed());
  view_->CheckEnterRoom(CVideoView::kEnterRoomGraceMs + 1);
  EXPECT_EQ(reports_, 1);
  // A new run may report again.
  view_->Start();
  view_->CheckEnterRoom(CVideoView::kEnterRoomGraceMs + 1);
  EXPECT_EQ(reports_, 2);
}

TEST_F(ViewTest, WatchdogTimerFiresWithShortenedTiming) {
  // The shortened timing is set only around construction. `quick` keeps 300/50 even though the
  // defaults are restored before Start, so the values are taken when a view is built.
  CVideoView::SetEnterRoomTiming(300, 50);
  CVideoView quick(window_);
  CVideoView::SetEnterRoomTiming(CVideoView::kEnterRoomGraceMs, CVideoView::kEnterRoomPeriodMs);
  std::atomic<int> reports{0};
  quick.SetReportSink([&](VideoAckMessage&) { ++reports; });
  auto t0 = std::chrono::steady_clock::now();
  quick.Start();
  // Polls for up to 5 s until the watchdog reports.
  while (reports == 0 && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(5))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  auto waited = std::chrono::steady_clock::now() - t0;
  EXPECT_FALSE(quick.watchdogArmed());
  EXPECT_EQ(reports, 1);
  // The report may not come before the 300 ms grace time.
  EXPECT_GE(waited, std::chrono::milliseconds(300));
  // Waits four more 50 ms periods to show the timer sends no second report.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(reports, 1) << "the timer is gone after its decision";
  quick.Shutdown();
}

namespace {

// The window's pixel at a client point, as the screen shows it.
COLORREF ScreenPixel(HWND window, int x, int y) {
  // Reads from the screen DC, so the window must be shown and on top, which SetUp's topmost style
  // provides.
  POINT p = {x, y};
  ClientToScreen(window, &p);
  WindowDc screen(nullptr);
  return GetPixel(screen.get(), p.x, p.y);
}

bool Near(COLORREF c, int r, int g, int b) {
  // Allows 8 per channel for colour conversion and scaling.
  return std::abs(GetRValue(c) - r) <= 8 && std::abs(GetGValue(c) - g) <= 8 && std::abs(GetBValue(c) - b) <= 8;
}

// Waits until the pixel shows the colour (the paint thread draws asynchronously).
bool WaitPixel(HWND window, int x, int y, int r, int g, int b) {
  // Gives up after 30 s. The unsigned tick difference stays correct across a tick-count wrap, and
  // pending messages are dispatched between reads.
  for (DWORD start = GetTickCount(); GetTickCount() - start < 30000;) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    if (Near(ScreenPixel(window, x, y), r, g, b)) return true;
    Sleep(20);
  }
  return false;
}

}  // namespace

TEST_F(ViewTest, PaintsRemoteLargeAndLocalSmallAndSwaps) {
  ShowWindow(window_, SW_SHOWNOACTIVATE);
  // The same rects as in SetUp.
  view_->SetPaneRects({170, 130, 250, 190}, {0, 0, 250, 190});
  view_->Start();
  view_->OnUserJoined("1001");
  view_->OnUserJoined("2002");
  // The status picture background while nobody sends video.
  EXPECT_TRUE(WaitPixel(window_, 5, 5, 0x2f, 0x34, 0x3b));
  VideoFrame remote = Solid(64, 48, 200, 30, 30);
  VideoFrame local = Solid(32, 24, 30, 30, 200);
  // The points 60,60 and 210,160 lie only in the large pane and only in the small pane.
  ASSERT_TRUE(view_->OnVideoFrame(&remote, "2002"));
  ASSERT_TRUE(view_->OnVideoFrame(&local, "1001"));
  EXPECT_TRUE(WaitPixel(window_, 60, 60, 200, 30, 30)) << "remote user in the large pane";
  EXPECT_TRUE(WaitPixel(window_, 210, 160, 30, 30, 200)) << "local user in the small pane";

  view_->ToggleSwap();
  // New frames after the swap, so both panes repaint with the sides exchanged.
  ASSERT_TRUE(view_->OnVideoFrame(&remote, "2002"));
  ASSERT_TRUE(view_->OnVideoFrame(&local, "1001"));
  EXPECT_TRUE(WaitPixel(window_, 60, 60, 30, 30, 200)) << "swapped: local user large";
  EXPECT_TRUE(WaitPixel(window_, 210, 160, 200, 30, 30)) << "swapped: remote user small";

  // Swapped back before the leave, so the large pane shows the remote side's "left" picture 116.
  view_->ToggleSwap();
  view_->OnUserLeft("2002");
  EXPECT_EQ(view_->shownPictures().large, 116);
  // The "left" picture: its warning sign is amber.
  EXPECT_TRUE(WaitPixel(window_, 5, 5, 0x2f, 0x34, 0x3b));
}
