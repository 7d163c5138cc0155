// The screen recorder's GDI capture of a real window on this machine's
// (Xvfb) screen: its pictures have the task's size, the size the composer
// reads, whether the window lies on a scaled display or changed size.
#include <windows.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "record-screen/ScreenRecord/GdiCapturer.h"
#include "tests/deskgrab/FakeScreenFacts.h"
#include "tests/deskgrab/PatternWindow.h"

using deskgrab::test::PatternWindow;
using zarn::recscreen::CapturedFrame;
using zarn::recscreen::GdiCapturer;

namespace {

constexpr int kX = 900, kY = 0;

// First pixel of the frame (bottom row first) that is not the window's pixel
// at (x * window_w / frame_w, y * window_h / frame_h), give or take one
// window pixel of the stretch's rounding; empty when all match.
std::string Mismatch(const CapturedFrame& f, int window_w, int window_h) {
  for (int y = 0; y < f.height; ++y)
    for (int x = 0; x < f.width; ++x) {
      const uint8_t* p = f.pixels->data() + (static_cast<size_t>(f.height - 1 - y) * f.width + x) * 4;
      uint32_t got = (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[0];
      int cx = x * window_w / f.width, cy = y * window_h / f.height;
      bool found = false;
      for (int dy = -1; dy <= 1 && !found; ++dy)
        for (int dx = -1; dx <= 1 && !found; ++dx) found = got == PatternWindow::Expected(cx + dx, cy + dy);
      if (!found) {
        char text[96];
        std::snprintf(text, sizeof(text), "pixel (%d,%d): %06X, window pixel (%d,%d) is %06X", x, y, got, cx, cy,
                      PatternWindow::Expected(cx, cy));
        return text;
      }
    }
  return "";
}

// Captures until the picture matches, for a while: the display may still be
// catching up with a resize. A wrong mapping never matches.
std::string CaptureUntilMatch(GdiCapturer& gdi, int window_w, int window_h, int frame_w, int frame_h) {
  std::string last = "no picture";
  for (int attempt = 0; attempt < 30; ++attempt) {
    CapturedFrame f;
    if (gdi.Capture(&f)) {
      if (f.width != frame_w || f.height != frame_h || f.size != static_cast<uint32_t>(frame_w * frame_h * 4))
        return "frame of " + std::to_string(f.width) + "x" + std::to_string(f.height);
      last = Mismatch(f, window_w, window_h);
      if (last.empty()) return "";
    }
    Sleep(100);
  }
  return last;
}

}  // namespace

TEST(GdiCapture, AWindowOnAScaledDisplayFillsThePicture) {
  // At 150 % the window's 240 x 180 pixels are a 160 x 120 task: the whole
  // window, not its top-left part, goes into the picture.
  PatternWindow window(kX, kY, 240, 180);
  ASSERT_TRUE(window.ok());
  GdiCapturer gdi;
  gdi.SetTarget(window.title(), RECT{0, 0, 160, 120});
  EXPECT_EQ(CaptureUntilMatch(gdi, 240, 180, 160, 120), "");
}

TEST(GdiCapture, AWindowThatChangesSizeStillFillsThePicture) {
  PatternWindow window(kX, kY, 240, 180);
  ASSERT_TRUE(window.ok());
  GdiCapturer gdi;
  gdi.SetTarget(window.title(), RECT{0, 0, 240, 180});
  EXPECT_EQ(CaptureUntilMatch(gdi, 240, 180, 240, 180), "");
  for (SIZE size : {SIZE{120, 90}, SIZE{200, 160}}) {
    SetWindowPos(window.hwnd(), HWND_TOPMOST, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOACTIVATE);
    EXPECT_EQ(CaptureUntilMatch(gdi, size.cx, size.cy, 240, 180), "") << size.cx << "x" << size.cy;
  }
}

TEST(GdiCapture, NoPictureOfAMinimisedOrMissingWindow) {
  auto facts = std::make_unique<deskgrab::test::FakeScreenFacts>();
  facts->rect = RECT{kX, kY, kX + 240, kY + 180};
  facts->minimised = true;
  GdiCapturer minimised(std::move(facts));
  minimised.SetTarget("teacher", RECT{0, 0, 240, 180});
  CapturedFrame f;
  EXPECT_FALSE(minimised.Capture(&f));

  GdiCapturer missing;
  missing.SetTarget("no window has this title", RECT{0, 0, 240, 180});
  EXPECT_FALSE(missing.Capture(&f));
}
