// The DirectDraw back-end's capture logic over in-memory monitors (layouts
// and failures this machine cannot show), and its Init refusals.
#include <gtest/gtest.h>

#include "deskgrab/ddraw/DDrawMonitor.h"
#include "deskgrab/ddraw/DDrawMonitorSource.h"
#include "deskgrab/ddraw/deskgrab_ddraw.h"
#include "tests/deskgrab/FakeDDrawMonitor.h"
#include "tests/deskgrab/FakeScreenFacts.h"
#include "tests/deskgrab/TestPictures.h"

using namespace deskgrab;
using namespace deskgrab::test;
namespace code = deskgrab_ddraw_result;

namespace {

struct Rig {
  FakeScreenFacts* facts = nullptr;
  std::vector<FakeDDrawMonitor*> monitors;
  int closes = 0;
  std::unique_ptr<deskgrab_ddraw> grab;
};

// Monitor i shows picture i + 1.
std::unique_ptr<Rig> MakeRig(const RECT& window, std::vector<RECT> monitor_rects, double scale = 1.0,
                             int open_code = 0) {
  auto rig = std::make_unique<Rig>();
  auto facts = WindowAt(window, scale);
  rig->facts = facts.get();
  std::vector<std::unique_ptr<IDDrawMonitor>> mons;
  int id = 1;
  for (const RECT& r : monitor_rects) {
    auto m = std::make_unique<FakeDDrawMonitor>(r, id++);
    rig->monitors.push_back(m.get());
    mons.push_back(std::move(m));
  }
  rig->grab = std::make_unique<deskgrab_ddraw>(
      std::move(facts), std::make_unique<FakeDDrawMonitorSource>(open_code, std::move(mons), &rig->closes));
  rig->grab->SetWindowName("teacher");
  return rig;
}

int CaptureInto(deskgrab_ddraw& g, std::vector<uint8_t>& buf, bool bottom_up = false) {
  return g.Capture(buf.data(), static_cast<int>(buf.size()), bottom_up);
}

}  // namespace

TEST(DDrawBackend, InitFailureLeavesNothingOpenAndCapturesRefused) {
  for (int failure : {code::kCreateFailed, code::kCooperativeLevelFailed, code::kSurfaceFailed,
                      code::kDescriptionFailed, code::kUnsupportedFormat}) {
    auto rig = MakeRig(RECT{0, 0, 8, 8}, {RECT{0, 0, 100, 100}}, 1.0, failure);
    EXPECT_EQ(rig->grab->Init(), failure);
    EXPECT_GE(rig->closes, 1);
    auto buf = SentinelBuffer(8 * 8 * 4);
    EXPECT_EQ(CaptureInto(*rig->grab, buf), code::kNotInitialised);
    EXPECT_EQ(rig->grab->CaptureRect(0, 0, 8, 8, buf.data(), static_cast<int>(buf.size()), false),
              code::kNotInitialised);
    EXPECT_TRUE(AllSentinel(buf));
  }
}

TEST(DDrawBackend, NoMonitorDeviceInitsButCapturesAreRefused) {
  auto rig = MakeRig(RECT{0, 0, 8, 8}, {});
  EXPECT_EQ(rig->grab->Init(), 0);
  auto buf = SentinelBuffer(8 * 8 * 4);
  EXPECT_EQ(CaptureInto(*rig->grab, buf), code::kNotInitialised);
  EXPECT_EQ(rig->grab->CaptureRect(0, 0, 8, 8, buf.data(), static_cast<int>(buf.size()), false), code::kNotInitialised);
  EXPECT_TRUE(AllSentinel(buf));
}

TEST(DDrawBackend, WindowWiderThanItsMonitorAcrossTwoMonitors) {
  // 160 pixels over two 100-pixel monitors: the right monitor's part goes to
  // output columns 80..160, beyond that monitor's own surface.
  auto rig = MakeRig(RECT{20, 10, 180, 30}, {RECT{0, 0, 100, 50}, RECT{100, 0, 200, 50}});
  ASSERT_EQ(rig->grab->Init(), 0);
  for (bool bottom_up : {false, true}) {
    SCOPED_TRACE(bottom_up ? "bottom-up" : "top-down");
    auto buf = SentinelBuffer(160 * 20 * 4);
    ASSERT_EQ(CaptureInto(*rig->grab, buf, bottom_up), kDeskgrabOk);
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 160; ++x) {
        uint32_t want = x < 80 ? PixelOf(1, 20 + x, 10 + y) : PixelOf(2, x - 80, 10 + y);
        ASSERT_EQ(PixelIn(buf, 160, x, bottom_up ? 19 - y : y), want) << "x " << x << " y " << y;
      }
  }
  for (auto* m : rig->monitors) EXPECT_EQ(m->locks, m->unlocks);
}

TEST(DDrawBackend, ScaledMonitorIsStretchedByTheBlit) {
  auto rig = MakeRig(RECT{30, 12, 180, 102}, {RECT{0, 0, 200, 120}}, 1.5);
  ASSERT_EQ(rig->grab->Init(), 0);
  auto buf = SentinelBuffer(100 * 60 * 4);
  ASSERT_EQ(CaptureInto(*rig->grab, buf), kDeskgrabOk);
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 100; ++x)
      ASSERT_EQ(PixelIn(buf, 100, x, y), PixelOf(1, 30 + x * 150 / 100, 12 + y * 90 / 60)) << x << "," << y;
}

TEST(DDrawBackend, AWindowThatChangedSizeIsWrittenAtItsNewSize) {
  auto rig = MakeRig(RECT{30, 12, 180, 102}, {RECT{0, 0, 200, 120}}, 1.5);
  ASSERT_EQ(rig->grab->Init(), 0);
  auto old_size = SentinelBuffer(100 * 60 * 4);
  ASSERT_EQ(CaptureInto(*rig->grab, old_size), kDeskgrabOk);

  // Shrunk to 90 x 60 physical pixels (a 60 x 40 picture): a buffer of
  // either size takes it in its first bytes, rows of 60 pixels.
  rig->facts->rect = RECT{30, 12, 120, 72};
  auto shrunk = [](int x, int y) { return PixelOf(1, 30 + x * 90 / 60, 12 + y * 60 / 40); };
  old_size = SentinelBuffer(100 * 60 * 4);
  ASSERT_EQ(CaptureInto(*rig->grab, old_size), kDeskgrabOk);
  EXPECT_EQ(PictureMismatch(old_size, 60, 40, shrunk), "");
  auto new_size = SentinelBuffer(60 * 40 * 4);
  ASSERT_EQ(CaptureInto(*rig->grab, new_size), kDeskgrabOk);
  EXPECT_EQ(PictureMismatch(new_size, 60, 40, shrunk), "");

  // Grown past the buffer: refused as too small, nothing written.
  rig->facts->rect = RECT{30, 12, 195, 117};
  new_size = SentinelBuffer(60 * 40 * 4);
  EXPECT_EQ(CaptureInto(*rig->grab, new_size), code::kBufferTooSmall);
  EXPECT_TRUE(AllSentinel(new_size));
}

TEST(DDrawBackend, BlitAndLockFailures) {
  struct Case {
    const char* name;
    bool first_blit_fails, first_lock_fails, second_blit_fails;
    int want;
    bool first_part_written;
  } cases[] = {
      {"first blit fails: nothing written", true, false, false, code::kBlitFailed, false},
      {"first lock fails: nothing written", false, true, false, code::kLockFailed, false},
      {"second blit fails: the first part stays", false, false, true, kDeskgrabOk, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto rig = MakeRig(RECT{90, 0, 110, 4}, {RECT{0, 0, 100, 50}, RECT{100, 0, 200, 50}});
    ASSERT_EQ(rig->grab->Init(), 0);
    rig->monitors[0]->blit_fails = c.first_blit_fails;
    rig->monitors[0]->lock_fails = c.first_lock_fails;
    rig->monitors[1]->blit_fails = c.second_blit_fails;
    auto buf = SentinelBuffer(20 * 4 * 4);
    EXPECT_EQ(CaptureInto(*rig->grab, buf), c.want);
    EXPECT_EQ(PixelIn(buf, 20, 9, 0), c.first_part_written ? PixelOf(1, 99, 0) : kSentinel);
    EXPECT_EQ(PixelIn(buf, 20, 10, 0), kSentinel);
  }
}

TEST(DDrawBackend, NothingToCaptureWritesNothing) {
  struct Case {
    const char* name;
    bool minimised, gone;
    RECT window;
  } cases[] = {
      {"minimised window", true, false, {0, 0, 8, 8}},
      {"no such window", false, true, {0, 0, 8, 8}},
      {"window on no monitor", false, false, {500, 500, 508, 508}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto rig = MakeRig(c.window, {RECT{0, 0, 100, 100}});
    rig->facts->minimised = c.minimised;
    if (c.gone) {
      rig->facts->window = nullptr;
      rig->grab->SetWindowName("closed");
    }
    ASSERT_EQ(rig->grab->Init(), 0);
    auto buf = SentinelBuffer(8 * 8 * 4);
    EXPECT_EQ(CaptureInto(*rig->grab, buf), kDeskgrabOk);
    EXPECT_TRUE(AllSentinel(buf));
    EXPECT_EQ(rig->monitors[0]->blits, 0);
  }
}

TEST(DDrawBackend, CaptureRectCopiesWithoutScalingAndReportsFailures) {
  auto rig = MakeRig(RECT{0, 0, 1, 1}, {RECT{0, 0, 100, 50}, RECT{100, 0, 200, 50}});
  ASSERT_EQ(rig->grab->Init(), 0);
  auto buf = SentinelBuffer(30 * 6 * 4);
  ASSERT_EQ(rig->grab->CaptureRect(85, 20, 115, 26, buf.data(), static_cast<int>(buf.size()), true), 0);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 30; ++x) {
      uint32_t want = x < 15 ? PixelOf(1, 85 + x, 20 + y) : PixelOf(2, x - 15, 20 + y);
      ASSERT_EQ(PixelIn(buf, 30, x, 5 - y), want) << "x " << x << " y " << y;
    }

  EXPECT_EQ(rig->grab->CaptureRect(0, 0, 10, 10, buf.data(), 10, false), code::kBufferTooSmall);
  EXPECT_EQ(rig->grab->CaptureRect(0, 0, 10, 10, nullptr, 400, false), code::kBufferTooSmall);
  // Off every monitor: nothing to capture.
  EXPECT_EQ(rig->grab->CaptureRect(300, 0, 310, 2, buf.data(), static_cast<int>(buf.size()), false), kDeskgrabOk);

  // The first failure is reported even when a part was copied.
  rig->monitors[1]->blit_fails = true;
  EXPECT_EQ(rig->grab->CaptureRect(85, 20, 115, 26, buf.data(), static_cast<int>(buf.size()), false),
            code::kBlitFailed);
  rig->monitors[1]->blit_fails = false;
  rig->monitors[0]->lock_fails = true;
  EXPECT_EQ(rig->grab->CaptureRect(85, 20, 115, 26, buf.data(), static_cast<int>(buf.size()), false),
            code::kLockFailed);
}

TEST(DDrawBackend, OnlyThirtyTwoBitRgbDesktopsAreAccepted) {
  struct Case {
    const char* name;
    DWORD flags, bits;
    bool ok;
  } cases[] = {
      {"32-bit RGB", DDPF_RGB, 32, true},
      {"32-bit RGB with alpha", DDPF_RGB | DDPF_ALPHAPIXELS, 32, true},
      {"24-bit RGB", DDPF_RGB, 24, false},
      {"16-bit RGB", DDPF_RGB, 16, false},
      {"8-bit palette", DDPF_RGB | DDPF_PALETTEINDEXED8, 8, false},
      {"32-bit FOURCC", DDPF_FOURCC, 32, false},
  };
  for (const auto& c : cases) {
    DDPIXELFORMAT f{};
    f.dwSize = sizeof(f);
    f.dwFlags = c.flags;
    f.dwRGBBitCount = c.bits;
    EXPECT_EQ(IsSupportedPixelFormat(f), c.ok) << c.name;
  }
}

TEST(DDrawBackend, MissingDirectDrawLibraryOrFunctionsGiveCodeOne) {
  // kernel32.dll stands for a ddraw.dll without DirectDrawEnumerateExA.
  for (const char* dll : {"kernel32.dll", "no-such-ddraw-library.dll"}) {
    deskgrab_ddraw grab(std::make_unique<FakeScreenFacts>(), std::make_unique<DDrawMonitorSource>(dll));
    EXPECT_EQ(grab.Init(), code::kNoDDraw) << dll;
    auto buf = SentinelBuffer(16);
    EXPECT_EQ(grab.Capture(buf.data(), 16, false), code::kNotInitialised);
  }
}
