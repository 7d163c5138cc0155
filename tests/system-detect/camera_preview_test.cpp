// The camera preview's own logic over a scripted capture graph: device
// listing, device choice, the open -> run -> stop -> close order, a failure
// at each step, and the window the video is shown in.
#include <windows.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "system-detect/detection_tool/CaptureGraph.h"
#include "system-detect/detection_tool/VideoCapture_DShow.h"

namespace zarn::detect {
namespace {

using Cameras = std::vector<std::pair<std::string, std::string>>;

// Records each step as text and fails the one named in fail_at.
struct ScriptedGraph : CaptureGraph {
  // Cameras that ListDevices reports; their count bounds the indexes BindSource accepts.
  Cameras devices;
  // The step whose name makes Step return failure instead of S_OK; an empty name fails none.
  std::string fail_at;
  HRESULT failure = E_FAIL;
  // What BindSource reports as its stopping point when its own step fails.
  FindStep find_failure = FindStep::kEnumerator;
  // Every step in call order, including stop and close, which never fail.
  std::vector<std::string> calls;
  HWND shown_in = nullptr;
  RECT area = {};
  // The window passed with kGraphNotify at creation; null if another message was given, or after
  // Stop.
  HWND notify = nullptr;

  // Logs the step before deciding, so a failing step still appears in the joined trace, as the
  // case tables expect.
  HRESULT Step(const std::string& name) {
    calls.push_back(name);
    return name == fail_at ? failure : S_OK;
  }
  // Appends rather than replaces, so a second listing with the same count shows the caller cleared
  // its own list; S_FALSE for no devices is what the table expects to come out as kNoDevices.
  HRESULT ListDevices(Cameras& cameras) override {
    HRESULT hr = Step("list");
    if (FAILED(hr)) return hr;
    cameras.insert(cameras.end(), devices.begin(), devices.end());
    return devices.empty() ? S_FALSE : S_OK;
  }
  HRESULT CreateGraph(HWND window, UINT message) override {
    notify = message == VideoCapture_DShow::kGraphNotify ? window : nullptr;
    return Step("create");
  }
  HRESULT AttachBuilder() override { return Step("attach"); }
  // With kTwo, index 2 sets kNoSuchDevice and returns S_FALSE; with no devices any index sets
  // kEmptyCategory. The open table expects S_FALSE to end the open with stop and close.
  HRESULT BindSource(int index, FindStep* stopped_at) override {
    HRESULT hr = Step("bind" + std::to_string(index));
    if (FAILED(hr)) {
      *stopped_at = find_failure;
      return hr;
    }
    if (devices.empty()) *stopped_at = FindStep::kEmptyCategory;
    if (index < 0 || static_cast<size_t>(index) >= devices.size()) {
      if (!devices.empty()) *stopped_at = FindStep::kNoSuchDevice;
      return S_FALSE;
    }
    return S_OK;
  }
  HRESULT AddSource() override { return Step("add"); }
  HRESULT RenderPreview() override { return Step("render"); }
  HRESULT ShowIn(HWND owner, const RECT& r) override {
    shown_in = owner;
    area = r;
    return Step("show");
  }
  HRESULT Run() override { return Step("run"); }
  // Stop forgets the window and the notify target, so a later check of shown_in tells whether Stop
  // ran; Close only records itself.
  void Stop() override {
    calls.push_back("stop");
    shown_in = nullptr;
    notify = nullptr;
  }
  void Close() override { calls.push_back("close"); }
};

// Space-separated steps: {create, stop, close} gives "create stop close".
std::string Joined(const std::vector<std::string>& calls) {
  std::string text;
  for (const auto& c : calls) text += (text.empty() ? "" : " ") + c;
  return text;
}

const Cameras kTwo = {{"Front Camera", "@device:pnp:front"}, {"USB Camera", "@device:pnp:usb"}};

// A plain 320x200 window the preview is shown in.
struct PreviewWindow {
  // Made in the member initializer so each test gets a fresh 320x200 window, whose client area the
  // preview must fill.
  HWND hwnd = CreateWindowExW(0, L"STATIC", L"preview", WS_POPUP, 10, 20, 320, 200, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
  ~PreviewWindow() {
    if (hwnd) DestroyWindow(hwnd);
  }
};

TEST(CameraPreview, Listing) {
  struct Case {
    const char* name;
    Cameras devices;
    std::string fail_at;
    HRESULT expected;
  } cases[] = {
      {"two cameras in order", kTwo, "", S_OK},
      {"no camera", {}, "", VideoCapture_DShow::kNoDevices},
      {"enumerator fails", kTwo, "list", E_ACCESSDENIED},
  };
  // Each case builds its own graph because the camera takes ownership of it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto graph = std::make_unique<ScriptedGraph>();
    graph->devices = c.devices;
    graph->fail_at = c.fail_at;
    graph->failure = E_ACCESSDENIED;
    VideoCapture_DShow camera(std::move(graph));
    EXPECT_EQ(camera.EnumDevices(), c.expected);
    // A failed listing leaves no cameras, even though the enumerator had some.
    EXPECT_EQ(camera.cameras(), SUCCEEDED(c.expected) ? c.devices : Cameras());
    // A second listing replaces the first rather than adding to it.
    camera.EnumDevices();
    EXPECT_EQ(camera.cameras().size(), SUCCEEDED(c.expected) ? c.devices.size() : 0u);
  }
}

// Each open runs the full sequence; every failure appends stop then close after the failing step.
TEST(CameraPreview, OpenStepsAndFailures) {
  const std::string full = "create attach bind1 add render show run";
  struct Case {
    const char* name;
    Cameras devices;
    int index;
    std::string fail_at;
    bool opened;
    std::string calls;  // those of Open alone
  } cases[] = {
      {"second camera previews", kTwo, 1, "", true, full},
      {"first camera previews", kTwo, 0, "", true, "create attach bind0 add render show run"},
      {"graph creation fails", kTwo, 1, "create", false, "create stop close"},
      {"builder attach fails", kTwo, 1, "attach", false, "create attach stop close"},
      {"device binding fails", kTwo, 1, "bind1", false, "create attach bind1 stop close"},
      {"index past the last camera", kTwo, 2, "", false, "create attach bind2 stop close"},
      {"no camera at all", {}, 0, "", false, "create attach bind0 stop close"},
      {"adding the source fails", kTwo, 1, "add", false, "create attach bind1 add stop close"},
      {"camera in use: render fails", kTwo, 1, "render", false, "create attach bind1 add render stop close"},
      {"video window fails", kTwo, 1, "show", false, "create attach bind1 add render show stop close"},
      {"camera in use: run fails", kTwo, 1, "run", false, full + " stop close"},
  };
  PreviewWindow window;
  ASSERT_NE(window.hwnd, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto owned = std::make_unique<ScriptedGraph>();
    // Kept raw to script and read the graph after the camera owns it; valid while camera lives.
    ScriptedGraph* graph = owned.get();
    graph->devices = c.devices;
    graph->fail_at = c.fail_at;
    VideoCapture_DShow camera(std::move(owned));
    camera.EnumDevices();
    // Drops the list step so only Open's own calls are compared.
    graph->calls.clear();

    EXPECT_EQ(camera.Open(c.index, window.hwnd), c.opened);
    EXPECT_EQ(camera.is_open(), c.opened);
    EXPECT_EQ(Joined(graph->calls), c.calls);
    // Failure cases retry with a working graph, so the checks below always see an open camera.
    if (!c.opened) {
      // A failed open leaves nothing behind: the next open tries again.
      graph->fail_at.clear();
      graph->devices = kTwo;
      graph->calls.clear();
      EXPECT_TRUE(camera.Open(1, window.hwnd));
      EXPECT_EQ(Joined(graph->calls), full);
    }
    // Graph events and the video go to the preview window, over its whole client area.
    EXPECT_EQ(graph->notify, window.hwnd);
    EXPECT_EQ(graph->shown_in, window.hwnd);
    EXPECT_EQ(graph->area.left, 0);
    EXPECT_EQ(graph->area.top, 0);
    EXPECT_EQ(graph->area.right, 320);
    EXPECT_EQ(graph->area.bottom, 200);

    // Open while open does nothing, even for another camera; the device tester stops then closes.
    graph->calls.clear();
    // Asks for camera 0 while a camera is already open; success with no calls shows the open one
    // is kept.
    EXPECT_TRUE(camera.Open(0, window.hwnd));
    EXPECT_TRUE(graph->calls.empty());
    camera.Stop();
    camera.Close();
    EXPECT_FALSE(camera.is_open());
    EXPECT_EQ(Joined(graph->calls), "stop close");
    EXPECT_EQ(graph->shown_in, nullptr);
  }
}

TEST(CameraPreview, StopWithoutOpenAndReopenAnotherCamera) {
  auto owned = std::make_unique<ScriptedGraph>();
  ScriptedGraph* graph = owned.get();
  graph->devices = kTwo;
  VideoCapture_DShow camera(std::move(owned));
  // Stop with nothing open must leave the camera closed.
  camera.Stop();
  EXPECT_FALSE(camera.is_open());
  PreviewWindow window;
  EXPECT_TRUE(camera.Open(0, window.hwnd));
  camera.Stop();
  camera.Close();
  graph->calls.clear();
  // After a stop the other camera can be chosen.
  EXPECT_TRUE(camera.Open(1, window.hwnd));
  EXPECT_EQ(Joined(graph->calls), "create attach bind1 add render show run");
}

}  // namespace
}  // namespace zarn::detect
