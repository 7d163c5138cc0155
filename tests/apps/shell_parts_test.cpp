// The shell's pieces that need no running program: geometry, host names in
// paths, masking of secrets, reading util commands, finding host windows.
#include <windows.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Util/HostWindow.h"
#include "apps/FollowGeometry.h"
#include "apps/HostPaths.h"
#include "apps/MainWindow.h"
#include "apps/RequestLog.h"
#include "tests/support/TestPaths.h"

using nlohmann::json;
using namespace zarn;

TEST(FollowGeometry, ScalesCountAboveTheThreshold) {
  struct Case {
    int dpi;
    bool xp;
    bool valid;
  } cases[] = {{96, false, false}, {120, false, true}, {120, true, false}, {144, true, true}, {144, false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dpi << " dpi, xp " << c.xp);
    DpiScale s = ScaleFromLogPixels(c.dpi, c.dpi, c.xp);
    EXPECT_DOUBLE_EQ(s.x, c.dpi / 96.0);
    EXPECT_EQ(s.valid, c.valid);
  }
}

TEST(FollowGeometry, PlacesTheWindowOverTheHost) {
  FollowLayout layout;  // left 0, top 100, 250 x 190, pane 80 x 60
  DpiScale normal = ScaleFromLogPixels(96, 96, false);
  DpiScale big = ScaleFromLogPixels(144, 144, false);
  struct Case {
    const char* name;
    RECT host;
    bool maximized;
    POINT corner;
    DpiScale scale;
    Placement want;
  } cases[] = {
      {"plain host at (200, 100)", {200, 100, 900, 700}, false, {200, 100}, normal, {200, 200, 250, 190}},
      {"144 dpi: 150 px below the top edge", {0, 0, 800, 600}, false, {0, 0}, big, {0, 150, 375, 285}},
      {"maximised host hanging off the screen", {-8, -8, 1288, 1032}, true, {-8, -8}, normal, {0, 100, 250, 190}},
      {"maximised host whose corner is its client origin, unscaled",
       {-8, -8, 1288, 1032},
       true,
       {0, 0},
       normal,
       {-1, 99, 250, 190}},
      {"maximised host whose corner is its client origin, scaled",
       {-8, -8, 1288, 1032},
       true,
       {0, 0},
       big,
       {0, 150, 375, 285}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Placement p = PlaceOverHost(c.host, c.maximized, c.corner, layout, c.scale);
    EXPECT_EQ(p.x, c.want.x);
    EXPECT_EQ(p.y, c.want.y);
    EXPECT_EQ(p.width, c.want.width);
    EXPECT_EQ(p.height, c.want.height);
  }
  FollowLayout moved = layout;
  moved.left = 30;
  EXPECT_EQ(PlaceOverHost({10, 10, 500, 500}, false, {10, 10}, moved, normal).x, 40);
}

TEST(FollowGeometry, SizesWindowAndPanes) {
  FollowLayout layout;
  DpiScale big = ScaleFromLogPixels(144, 144, false);
  SIZE size = InitialWindowSize(layout, big);
  EXPECT_EQ(size.cx, 375);
  EXPECT_EQ(size.cy, 285);
  RECT small_pane, large_pane;
  PaneRects({0, 0, 375, 285}, layout, big, &small_pane, &large_pane);
  EXPECT_EQ(small_pane.right - small_pane.left, 120);
  EXPECT_EQ(small_pane.bottom - small_pane.top, 90);
  EXPECT_EQ(small_pane.right, 375);
  EXPECT_EQ(large_pane.bottom, 285);
  // Below the threshold the scale does not count.
  SIZE plain = InitialWindowSize(layout, ScaleFromLogPixels(96, 96, false));
  EXPECT_EQ(plain.cx, 250);
}

TEST(HostPaths, SubfolderNamesStayRelativeAndPlain) {
  struct Case {
    const char* in;
    const char* out;  // null: refused
  } cases[] = {
      {"lesson1", "lesson1"},
      {"2024/05/lesson", "2024\\05\\lesson"},
      {"a\\b\\", "a\\b"},
      {"..", nullptr},
      {"a\\..\\..\\x", nullptr},
      {"C:\\Windows", nullptr},
      {"\\\\server\\share", nullptr},
      {"\\rooted", nullptr},
      {"c:rel", nullptr},
      {"a\\\\b", nullptr},
      {"dots...", nullptr},
      {"trailing ", nullptr},
      {"wild*card", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    std::string out = "unchanged";
    bool ok = SafeSubfolder(c.in, &out);
    EXPECT_EQ(ok, c.out != nullptr);
    EXPECT_EQ(out, c.out ? c.out : "unchanged");
  }
}

TEST(HostPaths, FilesMustLieInsideTheRoots) {
  std::string base = test::Narrow(test::MakeTempDir(L"paths"));
  std::string other = test::Narrow(test::MakeTempDir(L"paths-other"));
  std::vector<std::string> roots = {base};
  struct Case {
    std::string in;
    bool inside;
    std::string full;
  } cases[] = {
      {"bg.png", true, base + "bg.png"},
      {"pics\\..\\bg.png", true, base + "bg.png"},
      {base + "sub\\x.png", true, base + "sub\\x.png"},
      {"..\\escape.png", false, ""},
      {other + "x.png", false, ""},
      {base.substr(0, base.size() - 1) + "-sibling\\x.png", false, ""},
      {"\\\\?\\" + base + "x.png", false, ""},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    std::string full;
    EXPECT_EQ(FileInsideRoots(c.in, base, roots, &full), c.inside);
    if (c.inside) {
      EXPECT_EQ(_stricmp(full.c_str(), c.full.c_str()), 0) << full;
    }
  }
  test::RemoveTree(test::Widen(base));
  test::RemoveTree(test::Widen(other));
}

TEST(RequestLog, MasksSecretsAtAnyDepth) {
  json request = {{"module", "rtc"},
                  {"info",
                   {{"type", "rodi"},
                    {"data",
                     {{"key", "k-123"},
                      {"sign", "s"},
                      {"timeStamp", 17},
                      {"param", {{"a", 1}}},
                      {"users", json::array({{{"id", 1}, {"sign", "inner"}}})},
                      {"roomId", "r1"}}}}}};
  std::string masked = MaskSecretsText(request.dump());
  for (const char* secret : {"k-123", "\"s\"", "17", "inner", "\"a\""})
    EXPECT_EQ(masked.find(secret), std::string::npos) << secret << " in " << masked;
  json back = json::parse(masked);
  EXPECT_EQ(back["info"]["data"]["key"], "***");
  EXPECT_EQ(back["info"]["data"]["roomId"], "r1");
  EXPECT_EQ(back["info"]["type"], "rodi");
  EXPECT_EQ(MaskSecretsText("not json {"), "not json {");
}

TEST(UtilCommands, RecordPictureReadsSidesAndRefusesEscapingNames) {
  struct Case {
    const char* name;
    json info;
    MainWindow::PictureCommand::Kind kind;
    int sides;
    std::string directory, prefix;
    bool error;
  } cases[] = {
      {"both sides",
       {{"messageType", "start"},
        {"recordType", "local,remote"},
        {"directoryName", "d1"},
        {"prefix", "p-"},
        {"interval", 5000},
        {"lessonPlanId", "L"}},
       MainWindow::PictureCommand::kStart,
       3,
       "d1",
       "p-",
       false},
      {"neither side",
       {{"messageType", "start"}, {"recordType", "none"}, {"directoryName", "d"}},
       MainWindow::PictureCommand::kStart,
       0,
       "d",
       "",
       false},
      {"stop remote only",
       {{"messageType", "stop"}, {"recordType", "remote"}},
       MainWindow::PictureCommand::kStop,
       2,
       "",
       "",
       false},
      {"directory leaving the folder",
       {{"messageType", "start"}, {"directoryName", "..\\..\\Windows"}},
       MainWindow::PictureCommand::kNone,
       0,
       "",
       "",
       true},
      {"prefix with path syntax",
       {{"messageType", "start"}, {"recordType", "local"}, {"directoryName", "d"}, {"prefix", "..\\x:"}},
       MainWindow::PictureCommand::kStart,
       1,
       "d",
       ".._x_",
       false},
      {"text member of another kind",
       {{"messageType", "start"}, {"prefix", 12}},
       MainWindow::PictureCommand::kNone,
       0,
       "",
       "",
       true},
      {"unknown message type", {{"messageType", "pause"}}, MainWindow::PictureCommand::kNone, 0, "", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MainWindow::PictureCommand p = MainWindow::ParseRecordPictureCommand(c.info);
    EXPECT_EQ(p.kind, c.kind);
    EXPECT_EQ(p.sides, c.sides);
    EXPECT_EQ(p.directoryName, c.directory);
    EXPECT_EQ(p.prefix, c.prefix);
    EXPECT_EQ(!p.error.empty(), c.error) << p.error;
  }
  MainWindow::PictureCommand p = MainWindow::ParseRecordPictureCommand(
      {{"messageType", "start"}, {"interval", 2.5}, {"directoryName", "d"}, {"recordType", "local"}});
  EXPECT_EQ(p.interval, 0) << "an interval that is not an integer counts as none";
}

TEST(UtilCommands, VideoRecordPanesDefaultsAndFiles) {
  std::string base = test::Narrow(test::MakeTempDir(L"clip"));
  json info = {{"messageType", "videoRecord"},
               {"configBg", {{"x", 1}, {"file", "bg.png"}}},
               {"configStudent", {{"x", 10}, {"y", 20}, {"w", 30}, {"h", 40}, {"file", "..\\..\\secret.png"}}},
               {"configSnap", {{"w", 5}}},
               {"video", {{"title", "t"}, {"snapRect", {{"x", 1}, {"y", 2}, {"w", 3}, {"h", 4}}}}}};
  MainWindow::VideoRecordCommand c = MainWindow::ParseVideoRecordCommand(info, base, {base});
  EXPECT_EQ(c.kind, MainWindow::VideoRecordCommand::kStart);
  EXPECT_EQ(c.fps, 15);
  EXPECT_EQ(c.duration, 10000);
  EXPECT_EQ(c.snapInterval, 1000);
  EXPECT_EQ(c.snap.right, 3);
  ASSERT_EQ(c.panes.size(), 3u);
  EXPECT_EQ(c.panes[0].kind, 1);
  EXPECT_EQ(c.panes[1].kind, 0);
  EXPECT_EQ(c.panes[2].kind, 3) << "the background comes last whatever the JSON order";
  EXPECT_EQ(c.panes[0].file, "") << "a file outside the program's folders is dropped";
  EXPECT_EQ(c.panes[1].x, 0u) << "no value carries over from the previous pane";
  EXPECT_EQ(c.panes[1].file, "");
  EXPECT_EQ(_stricmp(c.panes[2].file.c_str(), (base + "bg.png").c_str()), 0);
  ASSERT_EQ(c.refusedFiles.size(), 1u);

  EXPECT_EQ(MainWindow::ParseVideoRecordCommand({{"messageType", "stopvideoRecord"}}, base, {base}).kind,
            MainWindow::VideoRecordCommand::kStop);
  EXPECT_EQ(MainWindow::ParseVideoRecordCommand({{"messageType", 3}}, base, {base}).kind,
            MainWindow::VideoRecordCommand::kNone);
  test::RemoveTree(test::Widen(base));
}

TEST(UpdateInfo, HostValuesAreTakenAsValues) {
  struct Case {
    json value;
    bool ok;
    std::string text;
  } cases[] = {{"1001", true, "1001"}, {1001, true, "1001"}, {-500, true, "-500"},
               {"a\"b", true, "a\"b"}, {nullptr, false, ""}, {json::object(), false, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.dump());
    std::string text;
    EXPECT_EQ(MainWindow::HostValueText(c.value, &text), c.ok);
    EXPECT_EQ(text, c.text);
  }
}

namespace {

// A top-level window of a given class and title on this thread.
class PlainWindow {
 public:
  PlainWindow(const wchar_t* class_name, const wchar_t* title) : class_name_(class_name) {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = class_name;
    RegisterClassW(&wc);
    hwnd_ = CreateWindowExW(0, class_name, title, WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
  }
  ~PlainWindow() {
    DestroyWindow(hwnd_);
    UnregisterClassW(class_name_, nullptr);
  }
  HWND hwnd() const { return hwnd_; }

 private:
  const wchar_t* class_name_;
  HWND hwnd_;
};

}  // namespace

TEST(HostWindow, FindsOnlyChromeWindowsByExactTitle) {
  std::wstring title = L"zarn host " + std::to_wstring(GetCurrentProcessId()) + L" \u5b66\u4e60";
  PlainWindow other(L"NotChrome_Test", title.c_str());
  EXPECT_EQ(FindHostWindow(title), nullptr) << "a window of another class is not followed";
  PlainWindow host(L"Chrome_WidgetWin_1", title.c_str());
  ASSERT_NE(host.hwnd(), nullptr);
  EXPECT_TRUE(IsHostWindowClass(host.hwnd()));
  EXPECT_FALSE(IsHostWindowClass(other.hwnd()));
  EXPECT_EQ(FindHostWindow(title), host.hwnd()) << "found behind a same-titled window of another class";
  EXPECT_EQ(FindHostWindow(title.substr(0, title.size() - 1)), nullptr) << "titles compare whole";
}
