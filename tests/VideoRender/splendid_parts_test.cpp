// The highlight recorder's pieces on explicit values: down-mix and mix,
// layouts, the teacher-centre window's snap rectangle, names inside the
// record folder and the picture counts of a clip.
#include <climits>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "VideoRender/SplendidMgr.h"

using zarn::SplendidMgr;

// Each sample is divided by the group size before summing, e.g. 100/2 + 300/2 = 200 and -101/2 +
// -101/2 = -50 + -50 = -100; full scale gives 16383 * 2 = 32766.
TEST(SplendidParts, DownMixAveragesEachFrameTruncatingEachSample) {
  struct Case {
    std::vector<int16_t> in;
    int group;
    std::vector<int16_t> out;
  } cases[] = {
      {{100, 300, -101, -101}, 2, {200, -100}},              // each sample / 2 truncated toward zero first
      {{32767, 32767, -32768, -32768}, 2, {32766, -32768}},  // full-scale stereo stays in range
      {{3, 3, 3, 9, 9, 9}, 3, {3, 9}},
      {{5, 6, 7}, 2, {5}},  // a partial group at the end gives nothing
  };
  for (const Case& c : cases) {
    // One guard sample of 777 past the expected output shows whether anything was written beyond
    // the last full group.
    std::vector<int16_t> out(c.out.size() + 1, 777);
    SplendidMgr::DownMixToMono(c.in.data(), c.in.size(), c.group, out.data());
    EXPECT_EQ(std::vector<int16_t>(out.begin(), out.end() - 1), c.out);
    EXPECT_EQ(out.back(), 777) << "nothing written past the frames";
  }
}

TEST(SplendidParts, MixSaturatesInsteadOfWrapping) {
  std::vector<int16_t> a = {32767, -32768, 1000, -5};
  std::vector<int16_t> b = {32767, -32768, -3000, 5};
  std::vector<int16_t> out(4);
  // Sums clamp to the int16 range: 32767 + 32767 stays 32767, -32768 + -32768 stays -32768, and
  // 1000 - 3000 gives -2000 unchanged.
  ASSERT_TRUE(SplendidMgr::MixSaturated(a.data(), b.data(), 4, out.data(), out.size()));
  EXPECT_EQ(out, (std::vector<int16_t>{32767, -32768, -2000, 0}));
  // An output of 3 samples for 4 inputs is refused, as is a null second input; both return false.
  EXPECT_FALSE(SplendidMgr::MixSaturated(a.data(), b.data(), 4, out.data(), 3)) << "too little room";
  EXPECT_FALSE(SplendidMgr::MixSaturated(a.data(), nullptr, 4, out.data(), 4));
}

TEST(SplendidParts, LayoutsThatDoNotFitGetTheirDefaults) {
  std::map<int, VideoRecordConfig> layouts;
  // Ends at 1000 + 320 = 1320, past the width of 1200, so it must be replaced by the default 46,
  // 310.
  VideoRecordConfig student{1, 1000, 10, 320, 240, "C:\\pics\\s.png"};  // 1000 + 320 > 1200
  // 880 + 320 = 1200 and 360 + 240 = 600 land exactly on the limits, so it is kept.
  VideoRecordConfig teacher{2, 880, 360, 320, 240, ""};                 // ends exactly at 1200 x 600
  VideoRecordConfig snap{0, 0, 0, 0, 100, ""};                          // no width
  layouts[1] = student;
  layouts[2] = teacher;
  layouts[0] = snap;
  // Every kind is fixed independently, so the order of the calls does not matter.
  for (int kind : {0, 2, 1}) SplendidMgr::EnsureLayout(layouts, kind);
  EXPECT_EQ(layouts[1].x, 46u);
  EXPECT_EQ(layouts[1].y, 310u);
  EXPECT_EQ(layouts[1].file, "C:\\pics\\s.png") << "the picture path is kept";
  EXPECT_EQ(layouts[2].x, 880u) << "a layout that exactly fits stays";
  EXPECT_EQ(layouts[0].x, 386u);
  EXPECT_EQ(layouts[0].w, 768u);
  EXPECT_EQ(layouts[0].h, 500u);
  // A kind missing from the map is inserted with its defaults; kind 2 gets 46, 50.
  std::map<int, VideoRecordConfig> none;
  SplendidMgr::EnsureLayout(none, 2);
  ASSERT_EQ(none.count(2), 1u);
  EXPECT_EQ(none[2].x, 46u);
  EXPECT_EQ(none[2].y, 50u);
}

TEST(SplendidParts, TeacherCentreSnapRectangle) {
  RECT work = {0, 0, 1920, 1040};
  struct Case {
    const char* name;
    bool zoomed, iconic;
    RECT window;
    bool ok;
    RECT snap;
    const char* reason;
  } cases[] = {
      {"maximised", true, false, {-8, -8, 1928, 1048}, true, {701, 100, 768, 940}, ""},
      {"minimised", false, true, {0, 0, 1200, 800}, false, {}, "window is iconic"},
      {"inside", false, false, {100, 50, 1300, 850}, true, {341, 100, 768, 700}, ""},
      {"bottom edge on the work area's bottom edge",
       false,
       false,
       {100, 240, 1300, 1040},
       true,
       {341, 100, 768, 700},
       ""},
      {"below the work area", false, false, {100, 241, 1300, 1041}, false, {}, "sub of rect is out of monitor"},
      {"left of the work area", false, false, {-900, 50, 300, 850}, false, {}, "sub of rect is out of monitor"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Zeroed first, and compared only when the call succeeds.
    RECT snap = {};
    std::string reason;
    // A window must not be iconic and must lie within the work area. Its bottom edge may equal the
    // work area's bottom, while one pixel more fails with the reason string.
    EXPECT_EQ(SplendidMgr::AiSnapRect(c.zoomed, c.iconic, c.window, work, &snap, &reason), c.ok);
    EXPECT_EQ(reason, c.reason);
    if (c.ok) {
      EXPECT_EQ(snap.left, c.snap.left);
      EXPECT_EQ(snap.top, c.snap.top);
      EXPECT_EQ(snap.right, c.snap.right);
      EXPECT_EQ(snap.bottom, c.snap.bottom);
    }
  }
}

TEST(SplendidParts, HostIdsStayOneNameInsideTheRecordFolder) {
  const std::pair<const char*, const char*> cases[] = {
      {"L77", "L77"},       {"..", "__"},   {".", "_"}, {"a\\..\\b", "a_.._b"},
      {"C:evil", "C_evil"}, {"x/y", "x_y"}, {"", ""},   {"1001", "1001"},
  };
  // Separators and colons become underscores, and a name made only of dots becomes as many
  // underscores. Dots inside a longer name stay, and an empty id stays empty.
  for (const auto& c : cases) EXPECT_EQ(SplendidMgr::RecordNamePart(c.first), c.second) << c.first;
}

TEST(SplendidParts, PictureCountsOfAClip) {
  // 15 fps over 10000 ms plans 15 * 10 = 150 pictures, while MaxFrames allows 170 for the same
  // clip; zero fps gives zero for both.
  EXPECT_EQ(SplendidMgr::PlannedFrames(15, 10000), 150u);
  EXPECT_EQ(SplendidMgr::MaxFrames(15, 10000), 170u);
  EXPECT_EQ(SplendidMgr::PlannedFrames(15, 3000), 45u);
  // 15 * 1.05 = 15.75 is rounded up to 16.
  EXPECT_EQ(SplendidMgr::PlannedFrames(15, 1050), 16u) << "a part picture counts";
  EXPECT_EQ(SplendidMgr::PlannedFrames(0, 3000), 0u);
  EXPECT_EQ(SplendidMgr::MaxFrames(0, 3000), 0u);
}
