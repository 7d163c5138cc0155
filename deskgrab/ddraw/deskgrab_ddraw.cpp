#include "deskgrab/ddraw/deskgrab_ddraw.h"

#include "deskgrab/common/Geometry.h"
#include "deskgrab/common/OutputPicture.h"
#include "deskgrab/common/WinScreenFacts.h"
#include "deskgrab/ddraw/DDrawMonitorSource.h"

namespace deskgrab {

namespace code = deskgrab_ddraw_result;

namespace {

class ScopedLock {
 public:
  explicit ScopedLock(IDDrawMonitor* monitor) : monitor_(monitor) {}
  ~ScopedLock() { monitor_->Unlock(); }
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;

 private:
  IDDrawMonitor* monitor_;
};

}  // namespace

deskgrab_ddraw::deskgrab_ddraw()
    : deskgrab_ddraw(std::make_unique<WinScreenFacts>(), std::make_unique<DDrawMonitorSource>()) {}

deskgrab_ddraw::deskgrab_ddraw(std::unique_ptr<IScreenFacts> facts, std::unique_ptr<IDDrawMonitorSource> source)
    : target_(std::move(facts)), source_(std::move(source)) {}

deskgrab_ddraw::~deskgrab_ddraw() { Uninit(); }

int deskgrab_ddraw::Init() {
  if (initialised_) return kDeskgrabOk;
  try {
    int rc = source_->Open(&monitors_);
    if (rc != 0) {
      Uninit();
      return rc;
    }
    // With no monitor the object stays uninitialised and its captures say so.
    initialised_ = !monitors_.empty();
    return kDeskgrabOk;
  } catch (...) {
    Uninit();
    return code::kOutOfMemory;
  }
}

void deskgrab_ddraw::Uninit() {
  monitors_.clear();
  source_->Close();
  initialised_ = false;
}

void deskgrab_ddraw::SetWindowName(const char* title) { target_.SetWindowName(title); }

int deskgrab_ddraw::Capture(uint8_t* buffer, int length, bool bottom_up) {
  try {
    return CaptureTarget(buffer, length, bottom_up);
  } catch (...) {
    return code::kOutOfMemory;
  }
}

int deskgrab_ddraw::CaptureRect(int left, int top, int right, int bottom, uint8_t* buffer, int length, bool bottom_up) {
  try {
    return CaptureDesktopRect(RECT{left, top, right, bottom}, buffer, length, bottom_up);
  } catch (...) {
    return code::kOutOfMemory;
  }
}

int deskgrab_ddraw::CaptureTarget(uint8_t* buffer, int length, bool bottom_up) {
  if (!initialised_) return code::kNotInitialised;
  CapturePlan plan;
  if (!target_.PlanCapture(&plan)) return kDeskgrabOk;  // nothing to capture
  int64_t need = PictureBytes(plan.width, plan.height);
  if (!buffer || need < 0 || length < need) return code::kBufferTooSmall;
  OutputPicture output(buffer, plan.width, plan.height, bottom_up);

  bool written = false;
  int failure = 0;
  for (auto& m : monitors_) {
    MonitorPart part;
    if (!MapMonitorPart(plan.target, m->MonitorRect(), plan.scale_x, plan.scale_y, &part)) continue;
    const RECT& dst = part.destination;
    // The scaled part is staged at the off-screen surface's top-left corner:
    // at its place in the output it could lie beyond this monitor's surface
    // (a window wider than the monitor).
    SIZE surface = m->SurfaceSize();
    RECT stage{0, 0, RectWidth(dst), RectHeight(dst)};
    if (stage.right > surface.cx) stage.right = surface.cx;
    if (stage.bottom > surface.cy) stage.bottom = surface.cy;
    if (stage.right <= 0 || stage.bottom <= 0) continue;

    if (!m->Blit(part.source, stage)) {
      failure = code::kBlitFailed;
      break;
    }
    LockedPixels locked;
    if (!m->Lock(stage, &locked)) {
      failure = code::kLockFailed;
      break;
    }
    ScopedLock unlock(m.get());
    RECT at{dst.left, dst.top, dst.left + stage.right, dst.top + stage.bottom};
    if (output.CopyRows(at, locked.pixels, locked.pitch)) written = true;
  }
  // A failure after part of the picture was written still delivers that part.
  return written ? kDeskgrabOk : failure;
}

int deskgrab_ddraw::CaptureDesktopRect(const RECT& rect, uint8_t* buffer, int length, bool bottom_up) {
  if (!initialised_) return code::kNotInitialised;
  if (!buffer) return code::kBufferTooSmall;
  if (rect.right <= rect.left || rect.bottom <= rect.top) return kDeskgrabOk;  // nothing to capture
  int64_t need = PictureBytes(RectWidth(rect), RectHeight(rect));
  if (need < 0 || length < need) return code::kBufferTooSmall;
  OutputPicture output(buffer, RectWidth(rect), RectHeight(rect), bottom_up);

  for (auto& m : monitors_) {
    RECT mon = m->MonitorRect();
    RECT inter;
    if (!IntersectRects(rect, mon, &inter)) continue;
    RECT src{inter.left - mon.left, inter.top - mon.top, inter.right - mon.left, inter.bottom - mon.top};
    RECT dst{inter.left - rect.left, inter.top - rect.top, inter.right - rect.left, inter.bottom - rect.top};
    if (!m->BlitFast(src)) return code::kBlitFailed;
    LockedPixels locked;
    if (!m->Lock(src, &locked)) return code::kLockFailed;
    ScopedLock unlock(m.get());
    output.CopyRows(dst, locked.pixels, locked.pitch);
  }
  return kDeskgrabOk;
}

}  // namespace deskgrab
