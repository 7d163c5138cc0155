// The highlight recorder's cost per picture: a clip with two remote users
// (video of both, a 48 kHz stereo and a 32 kHz mono voice) recorded by
// SplendidMgr, timed as the CPU time its threads spend (capture, composition,
// I420, audio mix and resampling, encoding and muxing), against QFFmpegRecord's
// bare video muxer writing the same number of pictures and the same audio in
// the same run. Also prints the real-time factor: clip length over the
// recorder's CPU time, which must stay well above 1 for 15 fps on one core.
// Run it with a display (tools/wine/with-wine). Prints figures; not a test.
//
//   zarn-splendid-bench [seconds]
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Util/WinHandle.h"
#include "VideoEngine/RoomContext.h"
#include "VideoRender/GdiPlus.h"
#include "VideoRender/PictureHelpers.h"
#include "VideoRender/SplendidMgr.h"

using namespace zarn;

namespace {

double Seconds(const FILETIME& f) {
  return static_cast<double>((static_cast<uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime) / 1e7;
}

double ProcessCpu() {
  FILETIME c, e, k, u;
  GetProcessTimes(GetCurrentProcess(), &c, &e, &k, &u);
  return Seconds(k) + Seconds(u);
}

double ThreadCpu(HANDLE thread) {
  FILETIME c, e, k, u;
  GetThreadTimes(thread, &c, &e, &k, &u);
  return Seconds(k) + Seconds(u);
}

std::vector<uint8_t> Picture(int width, int height, int seed) {
  std::vector<uint8_t> p(DibStride(width, 24) * static_cast<size_t>(height));
  // A camera-like picture: a smooth gradient of the user's own tint.
  const uint32_t stride = DibStride(width, 24);
  for (int row = 0; row < height; ++row)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c)
        p[row * stride + x * 3 + c] = static_cast<uint8_t>((x + row) * (c + seed) / 8 + 40 * c);
  return p;
}

// What the engines do during a call: pictures at 15 fps, voices in 10 ms blocks.
void Feed(SplendidMgr& recorder, std::atomic<bool>& stop, double* cpu) {
  std::vector<uint8_t> teacher = Picture(640, 480, 1), student = Picture(640, 480, 2);
  std::vector<int16_t> stereo(480 * 2), mono(320);
  int64_t n = 0;
  auto start = std::chrono::steady_clock::now();
  for (int tick = 0; !stop; ++tick) {
    for (size_t i = 0; i < 480; ++i)
      stereo[2 * i] = stereo[2 * i + 1] = static_cast<int16_t>(12000 * std::sin(0.0576 * static_cast<double>(n + i)));
    for (size_t i = 0; i < 320; ++i)
      mono[i] = static_cast<int16_t>(12000 * std::sin(0.196 * static_cast<double>(n + i)));
    n += 480;
    recorder.PushAudio(stereo.data(), 480, 2, 48000, "2002");
    recorder.PushAudio(mono.data(), 320, 1, 32000, "2003");
    if (tick % 7 == 0) {
      recorder.PushVideoFrame(teacher.data(), 640, 480, 1, 24);
      recorder.PushVideoFrame(student.data(), 640, 480, 2, 24);
    }
    std::this_thread::sleep_until(start + std::chrono::milliseconds(10 * (tick + 1)));
  }
  *cpu = ThreadCpu(GetCurrentThread());
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 10;
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  std::string dir = std::string(temp) + "zarn-splendid-bench\\";
  CreateDirectoryA(dir.c_str(), nullptr);
  SetEnvironmentVariableA("zarn-temp-dir", dir.c_str());
  ULONG_PTR token = 0;
  Gdiplus::GdiplusStartupInput input;
  Gdiplus::GdiplusStartup(&token, &input, nullptr);
  WNDCLASSA wc = {};
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.hbrBackground = CreateSolidBrush(RGB(0, 160, 80));
  wc.lpszClassName = "ZarnBenchBoard";
  RegisterClassA(&wc);
  HWND board = CreateWindowExA(0, wc.lpszClassName, "zarn bench board", WS_POPUP | WS_VISIBLE, 0, 0, 1024, 700, nullptr,
                               nullptr, wc.hInstance, nullptr);
  CRoomContext::GetInstance().SetLessonPlanId("bench");
  CRoomContext::GetInstance().SetUserId("1001");

  double recorder_cpu = 0, feeder_cpu = 0;
  int64_t frames = 0;
  {
    SplendidMgr recorder(dir + "record\\");
    if (!recorder.ready()) {
      std::printf("the recorder is not ready (QFFmpegRecord.dll beside the program?)\n");
      return 1;
    }
    std::atomic<bool> stop{false};
    RECT snap = {0, 0, 1024, 700};
    double before = ProcessCpu();
    auto wall0 = std::chrono::steady_clock::now();
    if (!recorder.StartRecordTask("zarn bench board", &snap, {}, seconds * 1000, 15, 1000, false)) return 1;
    std::thread feeder([&] { Feed(recorder, stop, &feeder_cpu); });
    while (recorder.recording()) {
      MSG msg;
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
      Sleep(20);
    }
    stop = true;
    feeder.join();
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    recorder_cpu = ProcessCpu() - before - feeder_cpu;
    frames = recorder.lastFramesWritten();
    std::printf("recorder: %lld pictures in %.2f s wall, %.3f s CPU (feeder %.3f s apart)\n",
                static_cast<long long>(frames), wall, recorder_cpu, feeder_cpu);
  }
  if (frames <= 0) return 1;

  // The baseline: the same pictures' size and audio straight into the muxer.
  HMODULE lib = LoadLibraryA("QFFmpegRecord.dll");
  auto create = reinterpret_cast<CreateQVideoMuxerFn>(GetProcAddress(lib, "CreateQVideoMuxer"));
  IVideoMuxer* muxer = create();
  std::string file = dir + "baseline.mp4";
  muxer->Open(file.c_str(), SplendidMgr::kWidth, SplendidMgr::kHeight, 15, 16000, 1, 1, 0xFFFFFFFFu);
  const int area = SplendidMgr::kWidth * SplendidMgr::kHeight;
  std::vector<uint8_t> i420(static_cast<size_t>(area) * 3 / 2);
  // A composition-like picture: smooth planes (the recorder's pictures are composed from such).
  for (int row = 0; row < SplendidMgr::kHeight; ++row)
    for (int x = 0; x < SplendidMgr::kWidth; ++x)
      i420[static_cast<size_t>(row) * SplendidMgr::kWidth + x] = static_cast<uint8_t>((x + row) / 8);
  std::fill(i420.begin() + area, i420.end(), 128);
  const int f = muxer->GetAudioFrameSize();
  std::vector<int16_t> block(static_cast<size_t>(f > 0 ? f : 1024));
  double base0 = ProcessCpu();
  int64_t audio_written = 0;
  for (int64_t m = 0; m < frames; ++m) {
    muxer->WriteVideo(i420.data(), area, i420.data() + area, area / 4, i420.data() + area + area / 4, area / 4);
    for (; f > 0 && audio_written * 15 < (m + 1) * 16000; audio_written += f)
      muxer->WriteAudio(reinterpret_cast<const uint8_t*>(block.data()), f);
  }
  muxer->Close();
  muxer->Release();
  double baseline_cpu = ProcessCpu() - base0;
  DeleteFileA(file.c_str());
  DestroyWindow(board);
  Gdiplus::GdiplusShutdown(token);

  double per_frame = recorder_cpu * 1000 / static_cast<double>(frames);
  double base_per_frame = baseline_cpu * 1000 / static_cast<double>(frames);
  std::printf("recorder %.2f ms CPU per picture, bare muxer %.2f ms per picture\n", per_frame, base_per_frame);
  std::printf("ratio recorder / bare muxer: %.2f\n", per_frame / base_per_frame);
  std::printf("real-time factor on one core at 15 fps: %.2f (needs > 1)\n", (1000.0 / 15) / per_frame);
  return 0;
}
