// The DXGI back-end's capture logic, fed through scripted outputs (Wine
// cannot duplicate an output), and its refusal on this machine.
#include <gtest/gtest.h>

#include "deskgrab/dxgi/deskgrab_dxgi.h"
#include "tests/deskgrab/FakeDuplicatedOutput.h"
#include "tests/deskgrab/FakeScreenFacts.h"
#include "tests/deskgrab/TestPictures.h"

using namespace deskgrab;
using namespace deskgrab::test;
namespace code = deskgrab_dxgi_result;

namespace {

struct Rig {
  FakeScreenFacts* facts = nullptr;
  std::vector<FakeDuplicatedOutput*> outputs;
  std::unique_ptr<deskgrab_dxgi> grab;
};

// A back-end over outputs of the given desktop rectangles (output i shows
// picture i + 1), targeting a window at `window` on a monitor of `scale`.
Rig MakeRig(const RECT& window, std::vector<RECT> desktops, double scale = 1.0, int open_code = 0,
            DXGI_FORMAT format = DXGI_FORMAT_B8G8R8A8_UNORM) {
  Rig rig;
  auto facts = WindowAt(window, scale);
  rig.facts = facts.get();
  std::vector<std::unique_ptr<IDuplicatedOutput>> outs;
  int id = 1;
  for (const RECT& d : desktops) {
    auto o = std::make_unique<FakeDuplicatedOutput>(d, Picture::Make(id++, d.right - d.left, d.bottom - d.top), format);
    rig.outputs.push_back(o.get());
    outs.push_back(std::move(o));
  }
  rig.grab = std::make_unique<deskgrab_dxgi>(std::move(facts),
                                             std::make_unique<FakeDuplicationSource>(open_code, std::move(outs)));
  rig.grab->SetWindowName("teacher");
  return rig;
}

int CaptureInto(deskgrab_dxgi& g, std::vector<uint8_t>& buf, bool bottom_up = false) {
  return g.Capture(buf.data(), static_cast<int>(buf.size()), bottom_up);
}

}  // namespace

TEST(DxgiBackend, InitRefusalIsReportedAndLaterCapturesAreRefused) {
  for (int refusal : {code::kNoFactory, code::kNoOutput}) {
    Rig rig = MakeRig(RECT{0, 0, 10, 10}, {RECT{0, 0, 100, 100}}, 1.0, refusal);
    EXPECT_EQ(rig.grab->Init(), refusal);
    auto buf = SentinelBuffer(10 * 10 * 4);
    EXPECT_EQ(CaptureInto(*rig.grab, buf), code::kNotInitialised);
    EXPECT_EQ(rig.grab->CaptureRect(0, 0, 10, 10, buf.data(), static_cast<int>(buf.size()), 1, 1, false),
              code::kNotInitialised);
    EXPECT_TRUE(AllSentinel(buf));
  }
}

TEST(DxgiBackend, CapturesBeforeInitAndAfterUninitAreRefused) {
  Rig rig = MakeRig(RECT{0, 0, 10, 10}, {RECT{0, 0, 100, 100}});
  auto buf = SentinelBuffer(10 * 10 * 4);
  EXPECT_EQ(rig.grab->CaptureRect(0, 0, 10, 10, buf.data(), static_cast<int>(buf.size()), 1, 1, false),
            code::kNotInitialised);
  EXPECT_EQ(CaptureInto(*rig.grab, buf), code::kNotInitialised);
  ASSERT_EQ(rig.grab->Init(), 0);
  rig.grab->Uninit();
  EXPECT_EQ(CaptureInto(*rig.grab, buf), code::kNotInitialised);
  EXPECT_TRUE(AllSentinel(buf));
}

TEST(DxgiBackend, FirstPictureThenTheSamePictureAgainWhenNothingChanged) {
  Rig rig = MakeRig(RECT{20, 10, 60, 40}, {RECT{0, 0, 100, 100}});
  ASSERT_EQ(rig.grab->Init(), 0);
  FakeDuplicatedOutput* out = rig.outputs[0];

  // No desktop picture yet: nothing to capture, so 0 with nothing written.
  auto buf = SentinelBuffer(40 * 30 * 4);
  EXPECT_EQ(CaptureInto(*rig.grab, buf), kDeskgrabOk);
  EXPECT_TRUE(AllSentinel(buf));

  out->script = {FrameUpdate::kNewPicture};
  EXPECT_EQ(CaptureInto(*rig.grab, buf), kDeskgrabOk);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) ASSERT_EQ(PixelIn(buf, 40, x, y), PixelOf(1, 20 + x, 10 + y));

  // Nothing new: the previous picture is written again.
  buf = SentinelBuffer(40 * 30 * 4);
  EXPECT_EQ(CaptureInto(*rig.grab, buf), kDeskgrabOk);
  EXPECT_EQ(PixelIn(buf, 40, 0, 0), PixelOf(1, 20, 10));
  EXPECT_EQ(PixelIn(buf, 40, 39, 29), PixelOf(1, 59, 39));
  EXPECT_EQ(out->maps, out->unmaps);
}

TEST(DxgiBackend, BottomUpWritesTheTopRowLast) {
  Rig rig = MakeRig(RECT{0, 0, 5, 4}, {RECT{0, 0, 100, 100}});
  ASSERT_EQ(rig.grab->Init(), 0);
  rig.outputs[0]->script = {FrameUpdate::kNewPicture};
  auto buf = SentinelBuffer(5 * 4 * 4);
  ASSERT_EQ(CaptureInto(*rig.grab, buf, true), kDeskgrabOk);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(PixelIn(buf, 5, x, 3 - y), PixelOf(1, x, y));
}

TEST(DxgiBackend, FailuresThatWriteNothingAreNotReportedAsPictures) {
  struct Case {
    const char* name;
    FrameUpdate update;
    bool map_fails;
    DXGI_FORMAT format;
    int want;
  } cases[] = {
      {"access lost", FrameUpdate::kAcquireFailed, false, DXGI_FORMAT_B8G8R8A8_UNORM, code::kAcquireFailed},
      {"frame not copied", FrameUpdate::kCopyFailed, false, DXGI_FORMAT_B8G8R8A8_UNORM, code::kCopyFailed},
      {"map failed", FrameUpdate::kNewPicture, true, DXGI_FORMAT_B8G8R8A8_UNORM, code::kReadFailed},
      {"16-bit desktop", FrameUpdate::kNewPicture, false, DXGI_FORMAT_B5G6R5_UNORM, code::kUnsupportedFormat},
      {"10-bit desktop", FrameUpdate::kNewPicture, false, DXGI_FORMAT_R10G10B10A2_UNORM, code::kUnsupportedFormat},
      {"64-bit desktop", FrameUpdate::kNewPicture, false, DXGI_FORMAT_R16G16B16A16_FLOAT, code::kUnsupportedFormat},
      {"32-bit BGRX desktop", FrameUpdate::kNewPicture, false, DXGI_FORMAT_B8G8R8X8_UNORM, kDeskgrabOk},
      {"32-bit RGBA desktop", FrameUpdate::kNewPicture, false, DXGI_FORMAT_R8G8B8A8_UNORM, kDeskgrabOk},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig = MakeRig(RECT{0, 0, 8, 8}, {RECT{0, 0, 100, 100}}, 1.0, 0, c.format);
    ASSERT_EQ(rig.grab->Init(), 0);
    rig.outputs[0]->script = {c.update};
    rig.outputs[0]->map_fails = c.map_fails;
    auto buf = SentinelBuffer(8 * 8 * 4);
    EXPECT_EQ(CaptureInto(*rig.grab, buf), c.want);
    EXPECT_EQ(AllSentinel(buf), c.want != kDeskgrabOk);
    EXPECT_EQ(rig.outputs[0]->maps, rig.outputs[0]->unmaps);
  }
}

TEST(DxgiBackend, NothingToCaptureWritesNothing) {
  struct Case {
    const char* name;
    bool minimised, gone;
    RECT window;
  } cases[] = {
      {"minimised window", true, false, {0, 0, 8, 8}},
      {"no such window", false, true, {0, 0, 8, 8}},
      {"window on no output", false, false, {500, 500, 508, 508}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig = MakeRig(c.window, {RECT{0, 0, 100, 100}});
    rig.facts->minimised = c.minimised;
    if (c.gone) {
      rig.facts->window = nullptr;
      rig.grab->SetWindowName("closed");
    }
    ASSERT_EQ(rig.grab->Init(), 0);
    rig.outputs[0]->script = {FrameUpdate::kNewPicture};
    auto buf = SentinelBuffer(8 * 8 * 4);
    EXPECT_EQ(CaptureInto(*rig.grab, buf), kDeskgrabOk);
    EXPECT_TRUE(AllSentinel(buf));
  }
}

TEST(DxgiBackend, SmallOrMissingBufferIsRefused) {
  Rig rig = MakeRig(RECT{0, 0, 8, 8}, {RECT{0, 0, 100, 100}});
  ASSERT_EQ(rig.grab->Init(), 0);
  rig.outputs[0]->script = {FrameUpdate::kNewPicture};
  auto buf = SentinelBuffer(8 * 8 * 4);
  EXPECT_EQ(rig.grab->Capture(buf.data(), 8 * 8 * 4 - 1, false), code::kBufferTooSmall);
  EXPECT_EQ(rig.grab->Capture(nullptr, 8 * 8 * 4, false), code::kBufferTooSmall);
  EXPECT_EQ(rig.grab->CaptureRect(0, 0, 8, 8, buf.data(), 10, 1, 1, false), code::kBufferTooSmall);
  EXPECT_EQ(rig.grab->CaptureRect(0, 0, 8, 8, nullptr, 1000, 1, 1, false), code::kBufferTooSmall);
  EXPECT_TRUE(AllSentinel(buf));
}

TEST(DxgiBackend, WindowAcrossTwoOutputsLandsInOnePicture) {
  // Outputs side by side (two adapters look the same from here).
  Rig rig = MakeRig(RECT{90, 5, 110, 15}, {RECT{0, 0, 100, 50}, RECT{100, 0, 200, 50}});
  ASSERT_EQ(rig.grab->Init(), 0);
  rig.outputs[0]->script = {FrameUpdate::kNewPicture};
  rig.outputs[1]->script = {FrameUpdate::kNewPicture};
  auto buf = SentinelBuffer(20 * 10 * 4);
  ASSERT_EQ(CaptureInto(*rig.grab, buf), kDeskgrabOk);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x) {
      uint32_t want = x < 10 ? PixelOf(1, 90 + x, 5 + y) : PixelOf(2, x - 10, 5 + y);
      ASSERT_EQ(PixelIn(buf, 20, x, y), want) << "x " << x << " y " << y;
    }
}

TEST(DxgiBackend, AnOutputThatNeverDeliveredStopsTheCapture) {
  // The first output has its picture; the second has none yet: the first part
  // is delivered, the second left alone.
  Rig rig = MakeRig(RECT{90, 0, 110, 4}, {RECT{0, 0, 100, 50}, RECT{100, 0, 200, 50}});
  ASSERT_EQ(rig.grab->Init(), 0);
  rig.outputs[0]->script = {FrameUpdate::kNewPicture};
  auto buf = SentinelBuffer(20 * 4 * 4);
  ASSERT_EQ(CaptureInto(*rig.grab, buf), kDeskgrabOk);
  EXPECT_EQ(PixelIn(buf, 20, 9, 0), PixelOf(1, 99, 0));
  EXPECT_EQ(PixelIn(buf, 20, 10, 0), kSentinel);
}

TEST(DxgiBackend, ScaledMonitorShrinksThePicture) {
  // 150 x 90 physical pixels at 144 DPI make a 100 x 60 picture.
  Rig rig = MakeRig(RECT{30, 12, 180, 102}, {RECT{0, 0, 200, 120}}, 1.5);
  ASSERT_EQ(rig.grab->Init(), 0);
  rig.outputs[0]->script = {FrameUpdate::kNewPicture};
  for (bool bottom_up : {false, true}) {
    auto buf = SentinelBuffer(100 * 60 * 4);
    ASSERT_EQ(CaptureInto(*rig.grab, buf, bottom_up), kDeskgrabOk);
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 100; ++x) {
        uint32_t want = PixelOf(1, 30 + x * 150 / 100, 12 + y * 90 / 60);
        ASSERT_EQ(PixelIn(buf, 100, x, bottom_up ? 59 - y : y), want) << "x " << x << " y " << y;
      }
  }
}

TEST(DxgiBackend, AWindowThatChangedSizeIsWrittenAtItsNewSize) {
  // 150 x 90 physical pixels at 144 DPI: a 100 x 60 picture.
  Rig rig = MakeRig(RECT{30, 12, 180, 102}, {RECT{0, 0, 200, 120}}, 1.5);
  ASSERT_EQ(rig.grab->Init(), 0);
  rig.outputs[0]->script = {FrameUpdate::kNewPicture};
  auto old_size = SentinelBuffer(100 * 60 * 4);
  ASSERT_EQ(CaptureInto(*rig.grab, old_size), kDeskgrabOk);

  // The window shrinks to 90 x 60 physical pixels (a 60 x 40 picture): a
  // buffer of either size takes it in its first bytes, rows of 60 pixels.
  rig.facts->rect = RECT{30, 12, 120, 72};
  auto shrunk = [](int x, int y) { return PixelOf(1, 30 + x * 90 / 60, 12 + y * 60 / 40); };
  old_size = SentinelBuffer(100 * 60 * 4);
  ASSERT_EQ(CaptureInto(*rig.grab, old_size), kDeskgrabOk);
  EXPECT_EQ(PictureMismatch(old_size, 60, 40, shrunk), "");
  auto new_size = SentinelBuffer(60 * 40 * 4);
  ASSERT_EQ(CaptureInto(*rig.grab, new_size), kDeskgrabOk);
  EXPECT_EQ(PictureMismatch(new_size, 60, 40, shrunk), "");

  // Grown past the buffer: refused as too small, nothing written.
  rig.facts->rect = RECT{30, 12, 195, 117};
  new_size = SentinelBuffer(60 * 40 * 4);
  EXPECT_EQ(CaptureInto(*rig.grab, new_size), code::kBufferTooSmall);
  EXPECT_TRUE(AllSentinel(new_size));
}

TEST(DxgiBackend, CaptureRectTakesADesktopRectangle) {
  Rig rig = MakeRig(RECT{0, 0, 1, 1}, {RECT{0, 0, 100, 50}, RECT{100, 0, 200, 50}});
  ASSERT_EQ(rig.grab->Init(), 0);
  rig.outputs[0]->script = {FrameUpdate::kNewPicture};
  rig.outputs[1]->script = {FrameUpdate::kNewPicture};

  auto buf = SentinelBuffer(30 * 6 * 4);
  ASSERT_EQ(rig.grab->CaptureRect(85, 20, 115, 26, buf.data(), static_cast<int>(buf.size()), 1, 1, false), 0);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 30; ++x) {
      uint32_t want = x < 15 ? PixelOf(1, 85 + x, 20 + y) : PixelOf(2, x - 15, 20 + y);
      ASSERT_EQ(PixelIn(buf, 30, x, y), want) << "x " << x << " y " << y;
    }

  // At scale 2 the logical rectangle (10,5)-(30,15) reads physical (20,10)-(60,30).
  buf = SentinelBuffer(20 * 10 * 4);
  ASSERT_EQ(rig.grab->CaptureRect(10, 5, 30, 15, buf.data(), static_cast<int>(buf.size()), 2, 2, false), 0);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x) ASSERT_EQ(PixelIn(buf, 20, x, y), PixelOf(1, 20 + 2 * x, 10 + 2 * y));

  // Off every output, or empty: nothing to capture.
  buf = SentinelBuffer(16);
  EXPECT_EQ(rig.grab->CaptureRect(300, 0, 302, 2, buf.data(), 16, 1, 1, false), kDeskgrabOk);
  EXPECT_EQ(rig.grab->CaptureRect(10, 10, 5, 5, buf.data(), 16, 1, 1, false), kDeskgrabOk);
  EXPECT_TRUE(AllSentinel(buf));
}

TEST(DxgiBackend, RealDuplicationInitAndCapturesAgree) {
  // Real DXGI. Under Wine DuplicateOutput is not implemented: Init must say
  // so with its code, and captures must not pretend to succeed. Where
  // duplication works, captures are no longer refused as uninitialised.
  deskgrab_dxgi grab;
  int init = grab.Init();
  grab.SetWindowName("Program Manager");
  auto buf = SentinelBuffer(64 * 64 * 4);
  int captured = grab.Capture(buf.data(), static_cast<int>(buf.size()), false);
  if (init == 0) {
    EXPECT_NE(captured, code::kNotInitialised);
    return;
  }
  EXPECT_TRUE(init == code::kNoFactory || init == code::kNoOutput) << init;
  EXPECT_EQ(captured, code::kNotInitialised);
  EXPECT_TRUE(AllSentinel(buf));
}
