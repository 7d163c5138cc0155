#include "record-screen/ScreenRecord/WindowPicture.h"

#include <cstring>

#include "Util/LogLine.h"
#include "deskgrab/IDeskgrab.h"
#include "deskgrab/common/Geometry.h"
#include "deskgrab/common/ScaleNearest32.h"
#include "deskgrab/common/WinScreenFacts.h"

namespace zarn::recscreen {
namespace {

// What every pixel holds before the back-end writes. A back-end answers 0 also
// when it had nothing to capture, so a buffer that still holds this everywhere
// got no picture. Near-black with an alpha byte desktops do not give (0 or
// 255): a real pixel mistaken for it loses nothing visible when cleared.
constexpr uint32_t kUnwritten = 0x5A010101u;

void MarkUnwritten(uint8_t* pixels, size_t count) {
  for (size_t i = 0; i < count; ++i) std::memcpy(pixels + i * 4, &kUnwritten, 4);
}

// Clears what still holds the mark to black, as in a cleared buffer. False
// when nothing was written.
bool ClearUnwritten(uint8_t* pixels, size_t count) {
  bool written = false;
  for (size_t i = 0; i < count; ++i) {
    uint32_t v;
    std::memcpy(&v, pixels + i * 4, 4);
    if (v == kUnwritten)
      std::memset(pixels + i * 4, 0, 4);
    else
      written = true;
  }
  return written;
}

}  // namespace

WindowPicture::WindowPicture() : WindowPicture(std::make_unique<deskgrab::WinScreenFacts>()) {}

WindowPicture::WindowPicture(std::unique_ptr<deskgrab::IScreenFacts> facts) : target_(std::move(facts)) {}

void WindowPicture::SetTarget(const std::string& title, int width, int height) {
  target_.SetWindowName(title.c_str());
  width_ = width;
  height_ = height;
  last_width_ = width;
  last_height_ = height;
}

WindowPicture::Result WindowPicture::Take(const CaptureFn& capture, uint8_t* out, int* code) {
  *code = kDeskgrabOk;
  if (width_ <= 0 || height_ <= 0) return Result::kNoPicture;
  deskgrab::CapturePlan before;
  // No window, a minimised one, or none on a monitor: the back-end would find nothing either.
  if (!target_.PlanCapture(&before)) return Result::kNoPicture;
  int64_t bytes = deskgrab::PictureBytes(before.width, before.height);
  if (bytes <= 0) return Result::kNoPicture;
  const bool same_size = before.width == width_ && before.height == height_;
  if (!same_size) staging_.resize(static_cast<size_t>(bytes));
  uint8_t* picture = same_size ? out : staging_.data();
  const size_t pixels = static_cast<size_t>(bytes) / 4;
  MarkUnwritten(picture, pixels);
  int rc = capture(picture, static_cast<int>(bytes));

  deskgrab::CapturePlan after;
  bool resized = !target_.PlanCapture(&after) || after.width != before.width || after.height != before.height;
  if (resized) {
    // The back-end may have measured the window before or after the change:
    // its picture (or its refusal of the buffer) says nothing about it.
    ZARN_LOG(LogLevel::Info) << "window changed size during the capture (" << before.width << "x" << before.height
                             << "): no picture this time, code " << rc;
    return Result::kNoPicture;
  }
  if (rc != kDeskgrabOk) {
    *code = rc;
    return Result::kFailed;
  }
  if (!ClearUnwritten(picture, pixels)) return Result::kNoPicture;  // nothing to capture this time
  if (before.width != last_width_ || before.height != last_height_) {
    ZARN_LOG(LogLevel::Info) << "window picture " << before.width << "x" << before.height << " delivered at " << width_
                             << "x" << height_;
    last_width_ = before.width;
    last_height_ = before.height;
  }
  if (!same_size) {
    deskgrab::Image32 dst{out, static_cast<size_t>(width_) * 4, width_, height_};
    deskgrab::Image32 src{staging_.data(), static_cast<size_t>(before.width) * 4, before.width, before.height};
    deskgrab::ScaleNearest32(dst, src);
  }
  return Result::kPicture;
}

}  // namespace zarn::recscreen
