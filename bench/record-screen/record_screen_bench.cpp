// record-screen-bench <audio source> <output folder> [frames]
// Times what the screen recorder does per frame: compose a 1920 x 1080 capture
// (teacher and board areas) onto the 1200 x 600 background, convert it to
// I420, encode and mux it with the audio request through QFFmpegRecord.dll.
// It also writes the composed frames (untimed) as raw I420 to <output>\frames.yuv,
// so record_screen_bench.sh can time Linux ffmpeg encoding the same frames.
#include <windows.h>

#include <gdiplus.h>
#include <objidl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "record-screen/ScreenRecord/FrameComposer.h"
#include "record-screen/ScreenRecord/QFFmpegRecordLoader.h"

using namespace zarn;
using namespace zarn::recscreen;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kCaptureWidth = 1920;
constexpr int kCaptureHeight = 1080;
constexpr int kFps = 15;
constexpr int kDistinct = 8;

// Screen-like captures: a gradient with text-like stripes and a block that moves.
std::vector<std::vector<uint8_t>> MakeCaptures() {
  std::vector<std::vector<uint8_t>> captures(kDistinct);
  for (int n = 0; n < kDistinct; ++n) {
    auto& c = captures[n];
    c.resize(static_cast<size_t>(kCaptureWidth) * kCaptureHeight * 4);
    for (int y = 0; y < kCaptureHeight; ++y) {
      uint8_t* row = c.data() + static_cast<size_t>(y) * kCaptureWidth * 4;
      for (int x = 0; x < kCaptureWidth; ++x) {
        bool stripe = (y / 12) % 3 == 0 && (x / 7) % 5 != 0;
        bool block = x > 200 + n * 40 && x < 500 + n * 40 && y > 300 && y < 600;
        row[x * 4 + 0] = block ? 30 : static_cast<uint8_t>(stripe ? 20 : 200 + x % 50);
        row[x * 4 + 1] = block ? 160 : static_cast<uint8_t>(stripe ? 20 : 180 + y % 60);
        row[x * 4 + 2] = block ? 220 : static_cast<uint8_t>(stripe ? 20 : (x + y + n * 9) & 0xFF);
        row[x * 4 + 3] = 255;
      }
    }
  }
  return captures;
}

PictureMap Areas() {
  PictureMap m;
  m[kPictureTeacher] = PictureSpec{RECT{0, 0, 640, 480}, RECT{46, 50, 366, 290}, ""};
  m[kPictureBoard] = PictureSpec{RECT{640, 0, 1920, 1080}, RECT{384, 50, 1152, 555}, ""};
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: record-screen-bench <audio source> <output folder> [frames]\n");
    return 2;
  }
  std::string source = argv[1];
  std::string out = argv[2];
  if (out.back() != '\\' && out.back() != '/') out += '\\';
  int frames = argc > 3 ? std::atoi(argv[3]) : 300;

  ULONG_PTR token = 0;
  Gdiplus::GdiplusStartupInput input;
  Gdiplus::GdiplusStartup(&token, &input, nullptr);
  int rc = 0;
  {
    FrameComposer composer;
    if (!composer.LoadBackground(true, "") || !composer.SetCaptureSize(kCaptureWidth, kCaptureHeight)) {
      std::fprintf(stderr, "composer set-up failed\n");
      return 1;
    }
    auto captures = MakeCaptures();
    PictureMap areas = Areas();
    VideoFrame i420;

    // The frames the baseline encodes (not timed).
    FILE* yuv = std::fopen((out + "frames.yuv").c_str(), "wb");
    for (int n = 0; n < frames && yuv; ++n) {
      composer.TakeCapture(captures[n % kDistinct].data(), static_cast<uint32_t>(captures[n % kDistinct].size()));
      composer.Compose(areas, &i420);
      std::fwrite(i420.data.get(), 1, i420.size, yuv);
    }
    if (yuv) std::fclose(yuv);

    // Composition alone.
    auto t0 = Clock::now();
    for (int n = 0; n < frames; ++n) {
      composer.TakeCapture(captures[n % kDistinct].data(), static_cast<uint32_t>(captures[n % kDistinct].size()));
      composer.Compose(areas, &i420);
    }
    double compose_s = std::chrono::duration<double>(Clock::now() - t0).count();

    // Compose + encode + mux, as the recording's two threads do it, here on one.
    IRawAudioMuxer* muxer = QFFmpegRecordLoader::Instance()->GetRawAudioMuxer();
    std::string mp4 = out + "bench.mp4";
    if (!muxer ||
        !muxer->Open(mp4.c_str(), source.c_str(), FrameComposer::kWidth, FrameComposer::kHeight, kFps, 0xFFFFFFFFu)) {
      std::fprintf(stderr, "muxer did not open (%s)\n", source.c_str());
      if (muxer) muxer->Release();
      return 1;
    }
    const uint32_t plane = FrameComposer::kWidth * FrameComposer::kHeight;
    t0 = Clock::now();
    for (int n = 0; n < frames; ++n) {
      composer.TakeCapture(captures[n % kDistinct].data(), static_cast<uint32_t>(captures[n % kDistinct].size()));
      composer.Compose(areas, &i420);
      uint8_t* p = i420.data.get();
      muxer->WriteVideo(p, plane, p + plane, plane / 4, p + plane + plane / 4, plane / 4);
      muxer->RequestAudio(1000 / kFps);
    }
    muxer->FinishWithRawAudio(nullptr, 0, 44100, 2, 1);
    muxer->Close();
    double total_s = std::chrono::duration<double>(Clock::now() - t0).count();
    muxer->Release();

    double video_s = static_cast<double>(frames) / kFps;
    std::printf("frames %d (%.1f s of video at %d fps) from %dx%d captures\n", frames, video_s, kFps, kCaptureWidth,
                kCaptureHeight);
    std::printf("compose only:          %7.2f ms/frame\n", compose_s * 1000 / frames);
    std::printf("compose+encode+mux:    %7.2f ms/frame, %.2fx real time\n", total_s * 1000 / frames, video_s / total_s);
    std::printf("RESULT ours_seconds=%.4f compose_seconds=%.4f video_seconds=%.4f\n", total_s, compose_s, video_s);
  }
  Gdiplus::GdiplusShutdown(token);
  return rc;
}
