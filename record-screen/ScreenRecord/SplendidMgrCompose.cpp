// The pictures and sounds of a recording: the composition loop, the title
// animations and the start and end sounds.
#include <chrono>
#include <cstring>
#include <thread>

#include "Util/LogLine.h"
#include "Util/Minidump.h"
#include "VideoRender/PictureHelpers.h"
#include "record-screen/ScreenRecord/SplendidMgr.h"

namespace zarn::recscreen {
namespace {

constexpr char kPng[] = "PNG";
constexpr char kPcm[] = "PCM";
constexpr int kPcmRate = 44100;
constexpr int kPcmChannels = 2;
constexpr int kPcmFormatS16 = 1;  // FFmpeg's signed 16-bit interleaved
constexpr int kPcmFrameBytes = 4;

int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A PNG resource as a top-down 32-bit DIB section.
HBITMAP LoadPngBitmap(int id) {
  int width = 0, height = 0;
  PixelBuffer pixels;
  uint32_t capacity = 0;
  if (!ReadPngResourcePixels(kPng, id, &width, &height, pixels, &capacity, 32, false)) return nullptr;
  return CreateDibFromPixels(width, height, pixels.get(), 32, true);
}

void AlphaBlendRegion(HDC target, int x, int y, int w, int h, HDC source, int sx, int sy) {
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  AlphaBlend(target, x, y, w, h, source, sx, sy, w, h, blend);
}

}  // namespace

void SplendidMgr::CompositionLoop() {
  if (!running_) return;
  composer_.SetCaptureSize(capture_.right - capture_.left, capture_.bottom - capture_.top);
  const double interval_us = 1000000.0 / kVideoFps;
  const int64_t limit_us = (duration_ms_ + 500) * 1000;
  int64_t audio_requested_ms = 0;  // audio asked for so far, from the composition start
  int64_t n = 0;
  int64_t produced = 0;  // frames queued; each one stands for one interval of the file
  while (!stop_) {
    ++n;
    int64_t elapsed_us = (SteadyNs() - composition_start_ns_) / 1000;
    if (elapsed_us > limit_us) break;
    double due = static_cast<double>(produced + 1) * interval_us;
    if (due > static_cast<double>(elapsed_us))
      std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int64_t>(due) - elapsed_us));
    CapturedFrame frame;
    if (snap_.TakeFrame(SteadyNs() / 1000, &frame)) {
      // A picture of another size: nothing at all for this interval.
      if (!composer_.TakeCapture(frame.pixels->data(), frame.size)) continue;
      // When the window's pictures really began (a loaded machine may take seconds).
      if (++frames_captured_ == 1) ZARN_LOG(LogLevel::Info) << "first picture of the window taken";
    }
    VideoFrame picture;
    composer_.Compose(pictures_, &picture);
    int64_t now_ns = SteadyNs();
    // A late frame fills every interval it missed, so the video keeps the
    // pace of the time that really passed.
    int64_t due_frames =
        static_cast<int64_t>(static_cast<double>((now_ns - composition_start_ns_) / 1000) / interval_us);
    int64_t copies = due_frames > produced ? due_frames - produced : 1;
    produced += copies;
    // The audio those frames stand for, asked from the running total: the
    // parts of a millisecond left over at each frame would add up to seconds
    // over a long task.
    int64_t audio_due_ms = produced * 1000 / kVideoFps;
    MuxTask audio{kMuxAudio, {}, audio_due_ms - audio_requested_ms};
    audio_requested_ms = audio_due_ms;
    {
      std::lock_guard<std::mutex> lock(task_mutex_);
      for (int64_t c = 0; c < copies; ++c)
        tasks_.push_back(MuxTask{kMuxVideo, picture, static_cast<int64_t>(NowUnixMs())});
      tasks_.push_back(std::move(audio));
    }
    mux_thread_->Notify();
  }
  ZARN_LOG(LogLevel::Info) << "index:" << n;
  snap_.Stop();
  composer_.ReleaseCapture();
  QueueTask(MuxTask{kMuxOutro, {}, 0});
  QueueTask(MuxTask{kMuxOutroSound, {}, 0});
}

void SplendidMgr::PlayTitle(bool intro) {
  UniqueBitmap strip(LoadPngBitmap(intro ? kPngIntroStrip : kPngOutroStrip));
  UniqueBitmap canvas(LoadPngBitmap(intro ? kPngIntroCanvas : kPngOutroCanvas));
  UniqueBitmap clean(LoadPngBitmap(intro ? kPngIntroCanvas : kPngOutroCanvas));
  if (!strip || !canvas || !clean) {
    ZARN_LOG(LogLevel::Warn) << "title pictures missing";
    return;
  }
  UniqueMemoryDc canvas_dc(CreateCompatibleDC(nullptr));
  UniqueMemoryDc clean_dc(CreateCompatibleDC(nullptr));
  UniqueMemoryDc strip_dc(CreateCompatibleDC(nullptr));
  if (!canvas_dc || !clean_dc || !strip_dc) return;
  {
    ScopedSelectObject s1(canvas_dc.get(), canvas.get());
    ScopedSelectObject s2(clean_dc.get(), clean.get());
    ScopedSelectObject s3(strip_dc.get(), strip.get());
    int x = (output_width_ - kTitleWidth) / 2;
    int y = (output_height_ - kTitleHeight) / 2;
    VideoFrame i420;
    for (int k = 0; k < kTitleFrames; ++k) {
      int slice_top = kTitleHeight * (kTitleFrames - 1 - k);
      AlphaBlendRegion(canvas_dc.get(), x, y, kTitleWidth, kTitleHeight, clean_dc.get(), x, y);
      AlphaBlendRegion(canvas_dc.get(), x, y, kTitleWidth, kTitleHeight, strip_dc.get(), 0, slice_top);
      GdiFlush();
      if (!BitmapToI420(canvas.get(), i420)) continue;
      uint32_t plane = static_cast<uint32_t>(i420.width) * static_cast<uint32_t>(i420.height);
      ++frames_written_;
      muxer_->WriteVideo(i420.data.get(), static_cast<int>(plane), i420.data.get() + plane, static_cast<int>(plane / 4),
                         i420.data.get() + plane + plane / 4, static_cast<int>(plane / 4));
    }
  }
  int64_t length = static_cast<int64_t>(kTitleFrames * 1000.0 / kVideoFps);
  (intro ? intro_ms_ : outro_ms_) = length;
}

std::shared_ptr<std::string> SplendidMgr::LoadResourceBytes(const char* type, int id) {
  HMODULE module = GetModuleHandleA(nullptr);
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), type);
  if (!found) return nullptr;
  DWORD size = SizeofResource(module, found);
  HGLOBAL loaded = LoadResource(module, found);
  const char* bytes = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
  if (!bytes) return nullptr;
  return std::make_shared<std::string>(bytes, size);
}

void SplendidMgr::InsertSoundResource(int64_t length_ms, bool intro) {
  std::shared_ptr<std::string> pcm = LoadResourceBytes(kPcm, intro ? kPcmIntro : kPcmOutro);
  int64_t samples = static_cast<int64_t>(static_cast<double>(length_ms) / 1000.0 * kPcmRate);
  int64_t held = pcm ? static_cast<int64_t>(pcm->size() / kPcmFrameBytes) : 0;
  if (samples > held) samples = held;
  const uint8_t* data = pcm ? reinterpret_cast<const uint8_t*>(pcm->data()) : nullptr;
  if (intro)
    muxer_->EncodeRawAudio(data, static_cast<int>(samples), kPcmRate, kPcmChannels, kPcmFormatS16);
  else
    muxer_->FinishWithRawAudio(data, static_cast<int>(samples), kPcmRate, kPcmChannels, kPcmFormatS16);
}

}  // namespace zarn::recscreen
