// Frames per second through the video view's paint path: OnVideoFrame (with
// the picture saver taking a picture every second) until the paint thread has
// presented the frame, against a bare DrawDibDraw of the same frames into the
// same window in the same run. Run it with a display (tools/wine/with-wine).
// Prints figures and the ratio; not a test.
//
//   zarn-paint-bench [frames]
#include <windows.h>

#include <vfw.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Util/WinHandle.h"
#include "VideoEngine/RoomContext.h"
#include "VideoRender/DrawDibVideoRender.h"
#include "VideoRender/GdiPlus.h"
#include "VideoRender/PictureHelpers.h"
#include "VideoRender/PictureRecord.h"
#include "VideoRender/VideoView.h"

using namespace zarn;

namespace {

// Eight 24-bit frames are built, with size taken from DibStride for one row times the height.
// Their fill patterns differ by i, so consecutive frames are never identical.
std::vector<VideoFrame> Frames(int width, int height) {
  std::vector<VideoFrame> frames;
  for (int i = 0; i < 8; ++i) {
    VideoFrame f;
    f.bitsPerPixel = 24;
    f.width = width;
    f.height = height;
    f.size = DibStride(width, 24) * height;
    f.data = std::shared_ptr<uint8_t[]>(new uint8_t[f.size]);
    for (uint32_t b = 0; b < f.size; ++b) f.data[b] = static_cast<uint8_t>(b * 7 + i * 31);
    frames.push_back(f);
  }
  return frames;
}

// Dispatches every queued message without waiting, so the window can be created and destroyed
// between runs.
void Pump() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
}

double ViewFps(HWND window, const std::vector<VideoFrame>& frames, int count) {
  CVideoView view(window);
  RECT client;
  GetClientRect(window, &client);
  // The first rectangle is a 160 × 120 pane in the bottom-right corner; the second is the whole
  // client area.
  view.SetPaneRects({client.right - 160, client.bottom - 120, client.right, client.bottom}, client);
  view.Start();
  view.OnUserJoined("1001");
  view.OnUserJoined("2002");
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) {
    uint64_t before = view.paints();
    VideoFrame f = frames[static_cast<size_t>(i) % frames.size()];
    // Frames are tagged for user "2002", the joined user other than the one set as self in main.
    view.OnVideoFrame(&f, "2002");
    while (view.paints() == before) Sleep(0);
  }
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // Shutdown runs after the clock is read, so it is not timed.
  view.Shutdown();
  return count / s;
}

// The renderer alone on the calling thread: draw into the back buffer, present.
double RendererFps(HWND window, const std::vector<VideoFrame>& frames, int count) {
  CDrawDibVideoRender renderer(window);
  RECT client;
  GetClientRect(window, &client);
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) {
    const VideoFrame& f = frames[static_cast<size_t>(i) % frames.size()];
    RECT from = {0, 0, f.width, f.height};
    renderer.Draw(&f, &from, &client);
    renderer.Present();
    // GdiFlush makes batched GDI work finish inside the timed loop.
    GdiFlush();
  }
  return count / std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double BareFps(HWND window, const std::vector<VideoFrame>& frames, int count) {
  HDRAWDIB dd = DrawDibOpen();
  RECT client;
  GetClientRect(window, &client);
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) {
    const VideoFrame& f = frames[static_cast<size_t>(i) % frames.size()];
    // A positive biHeight describes a bottom-up DIB; the header is rebuilt for every frame.
    BITMAPINFOHEADER h = {};
    h.biSize = sizeof(h);
    h.biWidth = f.width;
    h.biHeight = f.height;
    h.biPlanes = 1;
    h.biBitCount = 24;
    h.biCompression = BI_RGB;
    WindowDc dc(window);
    // Each frame is stretched from its own size to the whole client area; the window is made the
    // same size as the frames, so the scale is 1:1.
    DrawDibDraw(dd, dc.get(), 0, 0, client.right, client.bottom, &h, f.data.get(), 0, 0, f.width, f.height,
                DDF_BACKGROUNDPAL);
    GdiFlush();
  }
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  DrawDibClose(dd);
  return count / s;
}

}  // namespace

int main(int argc, char** argv) {
  int count = argc > 1 ? std::atoi(argv[1]) : 300;
  Gdiplus::GdiplusStartupInput input;
  ULONG_PTR token = 0;
  Gdiplus::GdiplusStartup(&token, &input, nullptr);
  // The picture saver writes below a scratch folder.
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  std::string scratch = std::string(temp) + "zarn-paint-bench\\";
  CreateDirectoryA(scratch.c_str(), nullptr);
  // The picture saver takes its scratch folder from this environment variable, which is why it is
  // set before the picture saver is configured.
  SetEnvironmentVariableA("zarn-temp-dir", scratch.c_str());
  // User "1001" is set as self and "2002" is added, so the view has a second user whose frames it
  // shows.
  CRoomContext& room = CRoomContext::GetInstance();
  room.SetUserId("1001");
  room.SetRoomId("77");
  room.AddUser("1001", 1);
  room.AddUser("2002", 2);
  room.SetPushStream({true, true});
  CPictureRecord::GetInstance().Configure("L1", 1000, "bench", "b-", CPictureRecord::kRemote);

  WNDCLASSA wc = {};
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "PaintBench";
  RegisterClassA(&wc);
  struct Size {
    int w, h;
  } sizes[] = {{640, 480}, {1280, 720}};
  for (const Size& s : sizes) {
    HWND window =
        CreateWindowExA(0, "PaintBench", "", WS_POPUP | WS_VISIBLE, 0, 0, s.w, s.h, nullptr, nullptr, nullptr, nullptr);
    Pump();
    std::vector<VideoFrame> frames = Frames(s.w, s.h);
    // A tenth of the count is drawn first and discarded, so the timed runs do not pay start-up
    // costs.
    BareFps(window, frames, count / 10);  // warm-up
    double view = ViewFps(window, frames, count);
    double renderer = RendererFps(window, frames, count);
    double bare = BareFps(window, frames, count);
    std::printf(
        "%dx%d: view paint path %.1f fps, renderer alone %.1f fps, bare DrawDib %.1f fps, ratio view/bare %.2f\n", s.w,
        s.h, view, renderer, bare, view / bare);
    // The window is destroyed and its messages pumped before the next size is tried.
    DestroyWindow(window);
    Pump();
  }
  Gdiplus::GdiplusShutdown(token);
  return 0;
}
