// Pictures per second through the Agora engine's picture path (an I420 picture
// as the SDK hands it to the received-picture observer, into the user's 24-bit
// buffer, bottom-up, to the main window's callback) against a bare libyuv
// I420ToRGB24 of the same pictures into one buffer, in the same run. Prints
// figures; not a test.
//
//   zarn-agora-frames-bench [seconds per measurement]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <libyuv/convert_argb.h>
#include <libyuv/convert_from.h>

#include "VideoEngine/Agora/AgoraEngine.h"
#include "VideoEngine/CurrentEngine.h"
#include "standins/kit/SyntheticVideo.h"

using namespace zarn;

namespace {

class Sink : public IVideoEngineCallback {
 public:
  bool OnVideoFrame(VideoFrame* frame, const std::string&) override {
    checksum_ += frame->data[frame->size / 2];  // the receiver looks at the picture
    ++count_;
    return true;
  }
  void OnEngineEvent(int, const std::string&, int) override {}
  unsigned count_ = 0;
  unsigned checksum_ = 0;
};

double Now() {
  LARGE_INTEGER f, t;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&t);
  return static_cast<double>(t.QuadPart) / static_cast<double>(f.QuadPart);
}

// Eight pictures of different content, cycled so caches see a stream.
std::vector<standin::I420Image> Pictures(int width, int height) {
  std::vector<standin::I420Image> pictures;
  for (uint32_t i = 0; i < 8; ++i) {
    pictures.emplace_back(width, height);
    standin::SyntheticVideo::Paint(pictures.back(), 2002, i * 7);
  }
  return pictures;
}

agora::media::VideoFrame SdkFrame(const standin::I420Image& p) {
  agora::media::VideoFrame f{};
  f.width = p.width;
  f.height = p.height;
  f.yStride = p.y_stride;
  f.uStride = f.vStride = p.uv_stride;
  f.yBuffer = p.y.data();
  f.uBuffer = p.u.data();
  f.vBuffer = p.v.data();
  return f;
}

template <typename F>
double PicturesPerSecond(double seconds, F one) {
  unsigned n = 0;
  double start = Now(), end;
  do {
    for (int i = 0; i < 16; ++i) one(n++);
    end = Now();
  } while (end - start < seconds);
  return n / (end - start);
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
  if (seconds <= 0) seconds = 2.0;
  // The engine's set-up logs and names its SDK log under the host's temp folder.
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  SetEnvironmentVariableA("zarn-temp-dir", temp);
  CurrentEngineType() = kEngineAgora;

  Sink sink;
  CAgoraEngine* engine = new CAgoraEngine(nullptr);
  engine->Start(nlohmann::json::object(), &sink);  // no "roomId": no join, just the callback
  Sleep(200);

  std::printf("%-10s %14s %14s %8s\n", "size", "engine fps", "libyuv fps", "ratio");
  const int sizes[][2] = {{640, 480}, {1280, 720}};
  for (const auto& size : sizes) {
    std::vector<standin::I420Image> pictures = Pictures(size[0], size[1]);
    std::vector<agora::media::VideoFrame> frames;
    for (const auto& p : pictures) frames.push_back(SdkFrame(p));
    std::vector<uint8_t> rgb(static_cast<size_t>(size[0]) * size[1] * 3);
    // Alternate the two in short rounds and keep each one's best round: other
    // load on the machine slows rounds down, it never speeds one up.
    const int kRounds = 6;
    double engine_fps = 0, bare_fps = 0;
    for (int round = 0; round < kRounds; ++round) {
      engine_fps = std::max(engine_fps, PicturesPerSecond(seconds / kRounds, [&](unsigned i) {
                              engine->onRenderVideoFrame(2002, frames[i % 8]);
                            }));
      bare_fps = std::max(bare_fps, PicturesPerSecond(seconds / kRounds, [&](unsigned i) {
                            const standin::I420Image& p = pictures[i % 8];
                            libyuv::I420ToRGB24(p.y.data(), p.y_stride, p.u.data(), p.uv_stride, p.v.data(),
                                                p.uv_stride, rgb.data(), p.width * 3, p.width, -p.height);
                          }));
    }
    std::printf("%4dx%-5d %14.1f %14.1f %8.3f\n", size[0], size[1], engine_fps, bare_fps, engine_fps / bare_fps);
  }
  std::printf("pictures delivered: %u (checksum %u)\n", sink.count_, sink.checksum_);
  engine->Stop();
  engine->Release();
  return 0;
}
