// Geometry both back-ends share: target rectangle, DPI scale, output size,
// monitor mapping, row order and the nearest-neighbour scaler.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "deskgrab/common/Geometry.h"
#include "deskgrab/common/OutputPicture.h"
#include "deskgrab/common/ScaleNearest32.h"
#include "deskgrab/common/TargetWindow.h"
#include "tests/deskgrab/FakeScreenFacts.h"
#include "tests/deskgrab/TestPictures.h"

using namespace deskgrab;
using deskgrab::test::FakeScreenFacts;

namespace {

bool Same(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string Str(const RECT& r) {
  return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + ")";
}

}  // namespace

TEST(ScaleRect, RoundsEachEdgeHalvesAwayFromZero) {
  struct Case {
    RECT in;
    double fx, fy;
    RECT want;
  } cases[] = {
      {{0, 0, 1500, 901}, 1 / 1.5, 1 / 1.5, {0, 0, 1000, 601}},  // 600.67 -> 601
      {{1, 3, 3, 5}, 0.5, 0.5, {1, 2, 2, 3}},                    // 0.5 -> 1, 1.5 -> 2, 2.5 -> 3
      {{-3, -1, -1, 0}, 0.5, 0.5, {-2, -1, -1, 0}},              // -1.5 -> -2, -0.5 -> -1
      {{10, 20, 30, 40}, 1.25, 2.0, {13, 40, 38, 80}},           // 12.5 -> 13, 37.5 -> 38
  };
  for (const auto& c : cases) {
    RECT r = c.in;
    ASSERT_TRUE(ScaleRect(c.fx, c.fy, &r));
    EXPECT_TRUE(Same(r, c.want)) << Str(c.in) << " -> " << Str(r) << ", want " << Str(c.want);
  }
  EXPECT_FALSE(ScaleRect(1, 1, nullptr));
}

TEST(OutputSize, DividesThePhysicalSizeByTheScale) {
  struct Case {
    RECT target;
    double sx, sy;
    bool ok;
    int w, h;
  } cases[] = {
      {{0, 0, 1500, 900}, 1.5, 1.5, true, 1000, 600}, {{100, 50, 1380, 770}, 1.0, 1.0, true, 1280, 720},
      {{0, 0, 101, 75}, 1.25, 1.5, true, 81, 50},  // 80.8 -> 81
      {{0, 0, 0, 0}, 1.0, 1.0, false, 0, 0},       // minimised: nothing
      {{10, 10, 5, 20}, 1.0, 1.0, false, 0, 0},    // inverted
      {{0, 0, 100, 100}, 0.0, 1.0, false, 0, 0},   // no usable scale
  };
  for (const auto& c : cases) {
    int w = -1, h = -1;
    EXPECT_EQ(OutputSize(c.target, c.sx, c.sy, &w, &h), c.ok) << Str(c.target);
    EXPECT_EQ(w, c.w) << Str(c.target);
    EXPECT_EQ(h, c.h) << Str(c.target);
  }
  EXPECT_EQ(PictureBytes(1000, 600), 2400000);
  EXPECT_EQ(PictureBytes(40000, 40000), -1);  // would overflow an int length
}

TEST(MapMonitorPart, PlacesEachMonitorsShareOfTheTarget) {
  struct Case {
    const char* name;
    RECT target, monitor;
    double scale;
    bool ok;
    RECT source, destination;
  } cases[] = {
      {"inside one monitor", {100, 50, 300, 150}, {0, 0, 1920, 1080}, 1.0, true, {100, 50, 300, 150}, {0, 0, 200, 100}},
      {"left monitor of two",
       {1800, 100, 2000, 200},
       {0, 0, 1920, 1080},
       1.0,
       true,
       {1800, 100, 1920, 200},
       {0, 0, 120, 100}},
      {"right monitor of two",
       {1800, 100, 2000, 200},
       {1920, 0, 3840, 1080},
       1.0,
       true,
       {0, 100, 80, 200},
       {120, 0, 200, 100}},
      {"monitor below at (0,1080)",
       {10, 1000, 110, 1200},
       {0, 1080, 1920, 2160},
       1.0,
       true,
       {10, 0, 110, 120},
       {0, 80, 100, 200}},
      {"scaled 1.5", {0, 0, 1500, 900}, {0, 0, 2880, 1620}, 1.5, true, {0, 0, 1500, 900}, {0, 0, 1000, 600}},
      {"scaled, second monitor",
       {2700, 0, 3000, 300},
       {2880, 0, 5760, 1620},
       1.5,
       true,
       {0, 0, 120, 300},
       {120, 0, 200, 200}},
      {"window off the monitor", {2000, 0, 2100, 100}, {0, 0, 1920, 1080}, 1.0, false, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MonitorPart part{};
    ASSERT_EQ(MapMonitorPart(c.target, c.monitor, c.scale, c.scale, &part), c.ok);
    if (!c.ok) continue;
    EXPECT_TRUE(Same(part.source, c.source)) << Str(part.source);
    EXPECT_TRUE(Same(part.destination, c.destination)) << Str(part.destination);
  }
}

TEST(TargetWindow, TargetRectangleFollowsTheWindowState) {
  struct Case {
    const char* name;
    bool found, maximised, minimised, has_rect, has_mode;
    RECT rect, mode;
    bool ok;
    RECT want;
  } cases[] = {
      {"plain window", true, false, false, true, true, {10, 20, 110, 220}, {}, true, {10, 20, 110, 220}},
      {"maximised on the monitor at (0,1080) is clipped to it",
       true,
       true,
       false,
       true,
       true,
       {-8, 1072, 1928, 2168},
       {0, 1080, 1920, 2160},
       true,
       {0, 1080, 1920, 2160}},
      {"maximised, monitor mode unknown: the window rectangle",
       true,
       true,
       false,
       true,
       false,
       {-8, -8, 1928, 1048},
       {},
       true,
       {-8, -8, 1928, 1048}},
      {"maximised, rectangle unreadable", true, true, false, false, true, {}, {0, 0, 1920, 1080}, false, {}},
      {"minimised: true and empty", true, false, true, true, true, {-32000, -32000, -31840, -31972}, {}, true, {}},
      {"rectangle unreadable", true, false, false, false, true, {}, {}, false, {}},
      {"no such window", false, false, false, true, true, {10, 20, 110, 220}, {}, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = std::make_unique<FakeScreenFacts>();
    if (!c.found) f->window = nullptr;
    f->maximised = c.maximised;
    f->minimised = c.minimised;
    f->has_rect = c.has_rect;
    f->rect = c.rect;
    f->has_mode = c.has_mode;
    f->mode = c.mode;
    TargetWindow t(std::move(f));
    t.SetWindowName("teacher");
    RECT r{1, 1, 1, 1};
    ASSERT_EQ(t.GetTargetWindowRect(&r), c.ok);
    if (c.ok) {
      EXPECT_TRUE(Same(r, c.want)) << Str(r);
    }
  }
}

TEST(TargetWindow, EmptyTitleKeepsTheTarget) {
  auto f = std::make_unique<FakeScreenFacts>();
  FakeScreenFacts* facts = f.get();
  facts->rect = RECT{0, 0, 10, 10};
  TargetWindow t(std::move(f));
  RECT r;
  EXPECT_FALSE(t.GetTargetWindowRect(&r));  // no target before SetWindowName
  t.SetWindowName("teacher");
  HWND first = t.window();
  facts->window = nullptr;
  t.SetWindowName("");
  t.SetWindowName(nullptr);
  EXPECT_EQ(t.window(), first);
  t.SetWindowName("gone");
  EXPECT_EQ(t.window(), nullptr);
}

TEST(TargetWindow, PhysicalRectangleConvertsOnlyForUnawareProcessesWithPerMonitorDpi) {
  struct Case {
    bool aware, can_convert, per_monitor;
    RECT want;
  } cases[] = {
      {false, true, true, {150, 300, 450, 600}},  // converted (x1.5)
      {true, true, true, {100, 200, 300, 400}},
      {false, false, true, {100, 200, 300, 400}},
      {false, true, false, {100, 200, 300, 400}},
  };
  for (const auto& c : cases) {
    auto f = std::make_unique<FakeScreenFacts>();
    f->rect = RECT{100, 200, 300, 400};
    f->dpi_aware = c.aware;
    f->can_convert = c.can_convert;
    f->per_monitor = c.per_monitor;
    f->convert_factor = 1.5;
    TargetWindow t(std::move(f));
    t.SetWindowName("teacher");
    RECT r;
    ASSERT_TRUE(t.GetPhysicalTargetRect(&r));
    EXPECT_TRUE(Same(r, c.want)) << "aware " << c.aware << " convert " << c.can_convert << " per-monitor "
                                 << c.per_monitor << ": " << Str(r);
  }
}

// DPI is fixed at 96 under Wine, so every DPI source is fed here.
TEST(TargetWindow, MonitorScaleFromEachDpiSource) {
  struct Case {
    const char* name;
    bool per_monitor, can_read, dpi_ok;
    UINT dx, dy;
    int screen;
    bool has_log;
    DWORD log;
    double want_x, want_y;
  } cases[] = {
      {"monitor DPI 144", true, true, true, 144, 144, 96, false, 0, 1.5, 1.5},
      {"monitor DPI differs per axis", true, true, true, 120, 144, 96, false, 0, 1.25, 1.5},
      {"monitor DPI query fails: screen DC", true, true, false, 0, 0, 120, true, 192, 1.25, 1.25},
      {"per-monitor system without GetDpiForMonitor: registry", true, false, true, 144, 144, 96, true, 144, 1.5, 1.5},
      {"older system: registry 120", false, true, true, 144, 144, 144, true, 120, 1.25, 1.25},
      {"older system, no LogPixels value: 1", false, false, true, 0, 0, 144, false, 0, 1.0, 1.0},
      {"registry value 0 is taken as 96", false, false, true, 0, 0, 96, true, 0, 1.0, 1.0},
      {"monitor DPI 0 is taken as 96", true, true, true, 0, 0, 96, false, 0, 1.0, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = std::make_unique<FakeScreenFacts>();
    f->per_monitor = c.per_monitor;
    f->can_read_dpi = c.can_read;
    f->dpi_ok = c.dpi_ok;
    f->dpi_x = c.dx;
    f->dpi_y = c.dy;
    f->screen_x = f->screen_y = c.screen;
    f->has_log_pixels = c.has_log;
    f->log_pixels = c.log;
    HMONITOR mon = f->monitor;
    TargetWindow t(std::move(f));
    double sx = 0, sy = 0;
    ASSERT_TRUE(t.GetMonitorScale(mon, &sx, &sy));
    EXPECT_DOUBLE_EQ(sx, c.want_x);
    EXPECT_DOUBLE_EQ(sy, c.want_y);
  }
  TargetWindow t(std::make_unique<FakeScreenFacts>());
  double sx, sy;
  EXPECT_FALSE(t.GetMonitorScale(nullptr, &sx, &sy));
}

TEST(TargetWindow, PlanOfAScaledWindow) {
  auto f = deskgrab::test::WindowAt(RECT{300, 200, 1800, 1100}, 1.5);
  TargetWindow t(std::move(f));
  t.SetWindowName("teacher");
  CapturePlan plan;
  ASSERT_TRUE(t.PlanCapture(&plan));
  EXPECT_EQ(plan.width, 1000);
  EXPECT_EQ(plan.height, 600);
  EXPECT_EQ(PictureBytes(plan.width, plan.height), 2400000);

  auto m = std::make_unique<FakeScreenFacts>();
  m->minimised = true;
  TargetWindow minimised(std::move(m));
  minimised.SetWindowName("teacher");
  EXPECT_FALSE(minimised.PlanCapture(&plan));
}

TEST(OutputPicture, RowOrderAndClipping) {
  using deskgrab::test::kSentinel;
  using deskgrab::test::Picture;
  using deskgrab::test::PixelIn;
  Picture src = Picture::Make(1, 3, 2);
  for (bool bottom_up : {false, true}) {
    SCOPED_TRACE(bottom_up ? "bottom-up" : "top-down");
    auto buf = deskgrab::test::SentinelBuffer(4 * 3 * 4);  // 4 x 3 picture
    OutputPicture out(buf.data(), 4, 3, bottom_up);
    // Lands at columns 2..4 (one dropped past the right edge), rows 1..2.
    ASSERT_TRUE(out.CopyRows(RECT{2, 1, 5, 3}, reinterpret_cast<const uint8_t*>(src.pixels.data()), 3 * 4));
    for (int r = 0; r < 3; ++r) {
      int stored = bottom_up ? 2 - r : r;
      for (int c = 0; c < 4; ++c) {
        uint32_t want = (r >= 1 && c >= 2) ? src.At(c - 2, r - 1) : kSentinel;
        EXPECT_EQ(PixelIn(buf, 4, c, stored), want) << "row " << r << " col " << c;
      }
    }
    // A block entirely outside writes nothing.
    EXPECT_FALSE(out.CopyRows(RECT{4, 0, 6, 1}, reinterpret_cast<const uint8_t*>(src.pixels.data()), 3 * 4));
  }
}

namespace {

struct Padded {
  int width, height, pad;  // pad: extra pixels at the end of each row
  std::vector<uint32_t> data;
  Padded(int w, int h, int p, uint32_t fill)
      : width(w), height(h), pad(p), data(static_cast<size_t>(w + p) * h, fill) {}
  Image32 image() {
    return Image32{reinterpret_cast<uint8_t*>(data.data()), static_cast<size_t>(width + pad) * 4, width, height};
  }
  uint32_t& at(int x, int y) { return data[static_cast<size_t>(y) * (width + pad) + x]; }
};

}  // namespace

TEST(ScaleNearest32, MatchesNearestNeighbourReference) {
  struct Case {
    int sw, sh, dw, dh;
  } cases[] = {{4, 4, 2, 2}, {7, 5, 3, 2},   {3, 2, 5, 7}, {5, 5, 5, 5},   {1, 1, 6, 3},
               {9, 4, 6, 4}, {16, 9, 10, 6}, {2, 3, 7, 1}, {13, 11, 13, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.sw) + "x" + std::to_string(c.sh) + " -> " + std::to_string(c.dw) + "x" +
                 std::to_string(c.dh));
    Padded src(c.sw, c.sh, 2, 0xEEEEEEEEu);
    for (int y = 0; y < c.sh; ++y)
      for (int x = 0; x < c.sw; ++x) src.at(x, y) = deskgrab::test::PixelOf(7, x, y);
    Padded dst(c.dw, c.dh, 3, deskgrab::test::kSentinel);
    ScaleNearest32(dst.image(), src.image());
    for (int y = 0; y < c.dh; ++y) {
      for (int x = 0; x < c.dw; ++x) {
        int rx = x * c.sw / c.dw, ry = y * c.sh / c.dh;  // floor of the exact source position
        ASSERT_EQ(dst.at(x, y), deskgrab::test::PixelOf(7, rx, ry)) << "x " << x << " y " << y;
      }
      for (int p = 0; p < 3; ++p) ASSERT_EQ(dst.at(c.dw + p, y), deskgrab::test::kSentinel) << "row padding";
    }
  }
}

TEST(ScaleNearest32, FourByFourToTwoByTwoPicksRowsAndColumnsZeroAndTwo) {
  Padded src(4, 4, 0, 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) src.at(x, y) = static_cast<uint32_t>(10 * y + x);
  Padded dst(2, 2, 0, 0);
  ScaleNearest32(dst.image(), src.image());
  EXPECT_EQ(dst.at(0, 0), 0u);
  EXPECT_EQ(dst.at(1, 0), 2u);
  EXPECT_EQ(dst.at(0, 1), 20u);
  EXPECT_EQ(dst.at(1, 1), 22u);
}

TEST(ScaleNearest32, LargeEnlargementStaysInsideTheSource) {
  // The "+ 1" of the fixed-point step overshoots on a big enlargement; the
  // pixel after the source row must never be read.
  Padded src(2, 2, 1, 0);
  src.at(0, 0) = src.at(0, 1) = 0xA;
  src.at(1, 0) = src.at(1, 1) = 0xB;
  src.at(2, 0) = src.at(2, 1) = 0xBAD;
  Padded dst(1000, 700, 0, 0);
  ScaleNearest32(dst.image(), src.image());
  EXPECT_EQ(dst.at(0, 0), 0xAu);
  for (int y = 0; y < 700; y += 99) {
    for (int x = 0; x < 1000; ++x) ASSERT_NE(dst.at(x, y), 0xBADu) << "x " << x << " y " << y;
    EXPECT_EQ(dst.at(999, y), 0xBu);
  }
}

TEST(ScaleNearest32, EmptyPicturesAreLeftAlone) {
  Padded src(4, 4, 0, 1);
  Padded dst(4, 4, 0, 9);
  for (auto c : {std::pair<int, int>{0, 4}, {4, 0}}) {
    Image32 d = dst.image();
    d.width = c.first;
    d.height = c.second;
    ScaleNearest32(d, src.image());
    Image32 s = src.image();
    s.width = c.first;
    s.height = c.second;
    ScaleNearest32(dst.image(), s);
  }
  for (uint32_t v : dst.data) EXPECT_EQ(v, 9u);
}
