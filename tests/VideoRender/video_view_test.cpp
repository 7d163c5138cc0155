// The view's call state: joins, leaves, camera failures, frames and the
// enter-room watchdog's decision.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>

#include "VideoEngine/RoomContext.h"
#include "VideoRender/VideoView.h"

using namespace zarn;

namespace {

class ViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"ViewTestWindow";
    RegisterClassW(&wc);
    window_ = CreateWindowExW(0, L"ViewTestWindow", L"", WS_POPUP, 0, 0, 250, 190, nullptr, nullptr, nullptr, nullptr);
    CRoomContext& room = CRoomContext::GetInstance();
    room.Clear();
    room.SetUserId("1001");
    room.SetPushStream({true, true});  // with own video, only the own id is local
    view_ = std::make_unique<CVideoView>(window_);
  }
  void TearDown() override {
    view_->Shutdown();
    view_.reset();
    DestroyWindow(window_);
    CRoomContext::GetInstance().Clear();
  }
  VideoFrame Frame() {
    VideoFrame f;
    f.bitsPerPixel = 24;
    f.width = 4;
    f.height = 2;
    f.size = 24;
    f.data = std::shared_ptr<uint8_t[]>(new uint8_t[24]());
    return f;
  }

  HWND window_ = nullptr;
  std::unique_ptr<CVideoView> view_;
};

}  // namespace

TEST_F(ViewTest, TracksBothSidesOfTheCall) {
  VideoFrame frame = Frame();
  EXPECT_FALSE(view_->OnVideoFrame(&frame, "2002")) << "frames before any join are dropped";
  view_->Start();
  EXPECT_EQ(view_->state(), 0u);
  EXPECT_TRUE(view_->watchdogArmed());
  struct Step {
    const char* name;
    void (CVideoView::*event)(const std::string&);
    const char* user;
    uint32_t state;
  } steps[] = {
      {"own join", &CVideoView::OnUserJoined, "1001", CVideoView::kLocalJoined},
      {"remote join", &CVideoView::OnUserJoined, "2002", CVideoView::kLocalJoined | CVideoView::kRemoteJoined},
      {"remote camera", &CVideoView::OnCameraFailed, "2002",
       CVideoView::kLocalJoined | CVideoView::kRemoteJoined | CVideoView::kRemoteCameraFailed},
      {"remote leaves", &CVideoView::OnUserLeft, "2002",
       CVideoView::kLocalJoined | CVideoView::kRemoteCameraFailed | CVideoView::kRemoteLeft},
      {"remote back", &CVideoView::OnUserJoined, "2002", CVideoView::kLocalJoined | CVideoView::kRemoteJoined},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    (view_.get()->*s.event)(s.user);
    EXPECT_EQ(view_->state(), s.state);
  }
  EXPECT_TRUE(view_->OnVideoFrame(&frame, "2002"));
  EXPECT_EQ(view_->state(), CVideoView::kLocalJoined | CVideoView::kRemoteJoined | CVideoView::kRemoteVideo);
  frame.size = 10;
  EXPECT_TRUE(view_->OnVideoFrame(&frame, "1001")) << "a short buffer is not painted, but the video counts";
  view_->Stop();
  EXPECT_EQ(view_->state(), 0u);
  EXPECT_FALSE(view_->watchdogArmed());
}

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
}

TEST_F(ViewTest, WatchdogEndsWhenNobodyJoined) {
  view_->Start();
  view_->CheckEnterRoom(CVideoView::kEnterRoomGraceMs + 1);
  EXPECT_FALSE(view_->watchdogArmed());
  EXPECT_EQ(view_->state(), 0u);
  // A later remote join arms it again.
  view_->OnUserJoined("2002");
  EXPECT_TRUE(view_->watchdogArmed());
}
