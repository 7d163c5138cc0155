// The pictures and sounds of a recording: the composition loop, the stretch of
// one area, the background, the title animations and the start and end sounds.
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

// A 32-bit DIB section (bottom row first unless top_down) and its bits.
HBITMAP CreateDib32(int width, int height, bool top_down, void** bits) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = width;
  bi.bmiHeader.biHeight = top_down ? -height : height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  return CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, bits, nullptr, 0);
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

bool SplendidMgr::LoadBackground(bool from_resource, const std::string& file) {
  int width = 0, height = 0;
  PixelBuffer pixels;
  uint32_t capacity = 0;
  bool read = from_resource ? ReadPngResourcePixels(kPng, kPngBackground, &width, &height, pixels, &capacity, 32, false)
                            : ReadPictureFilePixels(file.c_str(), &width, &height, pixels, &capacity, 32, false);
  if (!read) {
    ZARN_LOG(LogLevel::Warn) << "background not loaded: " << (from_resource ? std::string("resource") : file);
    return false;
  }
  UniqueBitmap scaled(ScaleFrame(width, height, 32, pixels.get(), kOutputWidth, kOutputHeight));
  if (!scaled) return false;
  void* bits = nullptr;
  UniqueBitmap picture(CreateDib32(kOutputWidth, kOutputHeight, true, &bits));
  if (!picture) return false;
  if (!background_dc_) background_dc_.reset(CreateCompatibleDC(nullptr));
  if (!picture_dc_) picture_dc_.reset(CreateCompatibleDC(nullptr));
  if (!background_dc_ || !picture_dc_) return false;
  // Selecting the new bitmaps deselects the old ones, which may then go.
  SelectObject(background_dc_.get(), scaled.get());
  SelectObject(picture_dc_.get(), picture.get());
  background_ = std::move(scaled);
  picture_ = std::move(picture);
  output_width_ = kOutputWidth;
  output_height_ = kOutputHeight;
  return true;
}

RECT SplendidMgr::AspectCrop(const RECT& source, const RECT& destination) {
  RECT r = source;
  LONG sw = source.right - source.left, sh = source.bottom - source.top;
  LONG dw = destination.right - destination.left, dh = destination.bottom - destination.top;
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return r;
  if (static_cast<float>(sw) / static_cast<float>(sh) > static_cast<float>(dw) / static_cast<float>(dh))
    r.right = r.left + static_cast<LONG>(static_cast<int64_t>(dw) * sh / dh);
  else
    r.bottom = r.top + static_cast<LONG>(static_cast<int64_t>(dh) * sw / dw);
  return r;
}

void SplendidMgr::StretchPicture(HBITMAP bitmap, const RECT& destination, const RECT& source, HDC target,
                                 bool keep_aspect, bool alpha) {
  if (!bitmap || !target) return;
  if (destination.left >= destination.right || destination.top >= destination.bottom) return;
  if (source.left >= source.right || source.top >= source.bottom) return;
  UniqueMemoryDc dc(CreateCompatibleDC(target));
  if (!dc) return;
  ScopedSelectObject select(dc.get(), bitmap);
  int old_mode = SetStretchBltMode(target, COLORONCOLOR);
  RECT s = keep_aspect ? AspectCrop(source, destination) : source;
  int dw = destination.right - destination.left, dh = destination.bottom - destination.top;
  int sw = s.right - s.left, sh = s.bottom - s.top;
  if (alpha) {
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    AlphaBlend(target, destination.left, destination.top, dw, dh, dc.get(), s.left, s.top, sw, sh, blend);
  } else {
    StretchBlt(target, destination.left, destination.top, dw, dh, dc.get(), s.left, s.top, sw, sh, SRCCOPY);
  }
  SetStretchBltMode(target, old_mode);
}

void SplendidMgr::CompositionLoop() {
  if (!running_) return;
  int width = capture_.right - capture_.left;
  int height = capture_.bottom - capture_.top;
  void* bits = nullptr;
  UniqueBitmap captured;
  if (width > 0 && height > 0) captured.reset(CreateDib32(width, height, false, &bits));
  uint32_t image_size = static_cast<uint32_t>(width > 0 ? width : 0) * static_cast<uint32_t>(height > 0 ? height : 0) * 4;

  const double interval_us = 1000000.0 / kVideoFps;
  const int64_t limit_us = (duration_ms_ + 500) * 1000;
  int64_t previous_ns = composition_start_ns_;
  int64_t n = 0;
  while (!stop_) {
    ++n;
    int64_t elapsed_us = (SteadyNs() - composition_start_ns_) / 1000;
    if (elapsed_us > limit_us) break;
    double due = static_cast<double>(n) * interval_us;
    if (due > static_cast<double>(elapsed_us))
      std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int64_t>(due) - elapsed_us));
    CapturedFrame frame;
    if (snap_.TakeFrame(SteadyNs() / 1000, &frame)) {
      if (frame.size != image_size || !captured) continue;  // another size: no picture, no audio this time
      std::memcpy(bits, frame.pixels->data(), image_size);
      ++frames_captured_;
    }
    // Each frame starts from the clean background.
    BitBlt(picture_dc_.get(), 0, 0, kOutputWidth, kOutputHeight, background_dc_.get(), 0, 0, SRCCOPY);
    for (const auto& [kind, spec] : pictures_)
      StretchPicture(captured.get(), spec.destination, spec.source, picture_dc_.get(), kind == kPictureBoard, false);
    GdiFlush();
    MuxTask video{kMuxVideo, {}, static_cast<int64_t>(NowUnixMs())};
    BitmapToI420(picture_.get(), &video.picture);
    int64_t now_ns = SteadyNs();
    MuxTask audio{kMuxAudio, {}, (now_ns - previous_ns) / 1000000};
    previous_ns = now_ns;
    {
      std::lock_guard<std::mutex> lock(task_mutex_);
      tasks_.push_back(std::move(video));
      tasks_.push_back(std::move(audio));
    }
    mux_thread_->Notify();
  }
  ZARN_LOG(LogLevel::Info) << "index:" << n;
  snap_.Stop();
  captured.reset();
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
    RgbFrame i420;
    for (int k = 0; k < kTitleFrames; ++k) {
      int slice_top = kTitleHeight * (kTitleFrames - 1 - k);
      AlphaBlendRegion(canvas_dc.get(), x, y, kTitleWidth, kTitleHeight, clean_dc.get(), x, y);
      AlphaBlendRegion(canvas_dc.get(), x, y, kTitleWidth, kTitleHeight, strip_dc.get(), 0, slice_top);
      GdiFlush();
      if (!BitmapToI420(canvas.get(), &i420)) continue;
      uint32_t plane = static_cast<uint32_t>(i420.width) * static_cast<uint32_t>(i420.height);
      ++frames_written_;
      muxer_->WriteVideo(i420.pixels.get(), static_cast<int>(plane), i420.pixels.get() + plane,
                         static_cast<int>(plane / 4), i420.pixels.get() + plane + plane / 4,
                         static_cast<int>(plane / 4));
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
