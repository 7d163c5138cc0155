#include "deskgrab/dxgi/deskgrab_dxgi.h"

#include <new>

#include "deskgrab/common/Geometry.h"
#include "deskgrab/common/WinScreenFacts.h"
#include "deskgrab/dxgi/DxgiDuplicationSource.h"

namespace deskgrab {

namespace code = deskgrab_dxgi_result;

namespace {

bool Is32BitFormat(DXGI_FORMAT format) {
  switch (format) {
    case DXGI_FORMAT_R8G8B8A8_UNORM:
    case DXGI_FORMAT_R8G8B8A8_UNORM_SRGB:
    case DXGI_FORMAT_R8G8B8A8_UINT:
    case DXGI_FORMAT_B8G8R8A8_UNORM:
    case DXGI_FORMAT_B8G8R8X8_UNORM:
    case DXGI_FORMAT_B8G8R8A8_UNORM_SRGB:
    case DXGI_FORMAT_B8G8R8X8_UNORM_SRGB: return true;
    default: return false;
  }
}

// A failure on the way counts only when nothing was written.
int Outcome(bool written, int failure) { return written ? kDeskgrabOk : failure; }

}  // namespace

deskgrab_dxgi::deskgrab_dxgi()
    : deskgrab_dxgi(std::make_unique<WinScreenFacts>(), std::make_unique<DxgiDuplicationSource>()) {}

deskgrab_dxgi::deskgrab_dxgi(std::unique_ptr<IScreenFacts> facts, std::unique_ptr<IDuplicationSource> source)
    : target_(std::move(facts)), source_(std::move(source)) {}

deskgrab_dxgi::~deskgrab_dxgi() { Uninit(); }

int deskgrab_dxgi::Init() {
  if (initialised_) return kDeskgrabOk;
  try {
    std::vector<std::unique_ptr<IDuplicatedOutput>> outputs;
    int rc = source_->Open(&outputs);
    if (rc != 0) return rc;
    if (outputs.empty()) return code::kNoOutput;
    for (auto& o : outputs) entries_.push_back(Entry{std::move(o)});
    initialised_ = true;
    return kDeskgrabOk;
  } catch (...) {
    entries_.clear();
    return code::kOutOfMemory;
  }
}

void deskgrab_dxgi::Uninit() {
  entries_.clear();
  initialised_ = false;
}

void deskgrab_dxgi::SetWindowName(const char* title) { target_.SetWindowName(title); }

int deskgrab_dxgi::Capture(uint8_t* buffer, int length, bool bottom_up) {
  try {
    return CaptureTarget(buffer, length, bottom_up);
  } catch (...) {
    return code::kOutOfMemory;
  }
}

int deskgrab_dxgi::CaptureRect(int left, int top, int right, int bottom, uint8_t* buffer, int length, double scale_x,
                               double scale_y, bool bottom_up) {
  try {
    return CaptureDesktopRect(RECT{left, top, right, bottom}, buffer, length, scale_x, scale_y, bottom_up);
  } catch (...) {
    return code::kOutOfMemory;
  }
}

int deskgrab_dxgi::CaptureTarget(uint8_t* buffer, int length, bool bottom_up) {
  if (!initialised_) return code::kNotInitialised;
  CapturePlan plan;
  if (!target_.PlanCapture(&plan)) return kDeskgrabOk;  // nothing to capture
  int64_t need = PictureBytes(plan.width, plan.height);
  if (!buffer || need < 0 || length < need) return code::kBufferTooSmall;
  OutputPicture output(buffer, plan.width, plan.height, bottom_up);

  std::vector<Entry*> marked;
  for (auto& e : entries_) {
    MonitorPart part;
    if (!MapMonitorPart(plan.target, e.output->DesktopRect(), plan.scale_x, plan.scale_y, &part)) continue;
    e.source = part.source;
    e.destination = part.destination;
    marked.push_back(&e);
  }

  bool written = false;
  int failure = 0;
  for (Entry* e : marked) {
    FrameUpdate update = e->output->Update();
    if (update == FrameUpdate::kNoPictureYet) break;  // this output has never delivered a picture
    if (update == FrameUpdate::kAcquireFailed) return code::kAcquireFailed;
    if (update == FrameUpdate::kCopyFailed) {
      if (!failure) failure = code::kCopyFailed;
      continue;
    }
    bool landed = false;
    int rc = CopyEntry(*e, output, &landed);
    if (rc == code::kUnsupportedFormat) return rc;
    written = written || landed;
    if (!failure) failure = rc;
  }
  return Outcome(written, failure);
}

int deskgrab_dxgi::CaptureDesktopRect(const RECT& rect, uint8_t* buffer, int length, double scale_x, double scale_y,
                                      bool bottom_up) {
  if (!initialised_) return code::kNotInitialised;
  if (!buffer) return code::kBufferTooSmall;
  // An empty rectangle or a scale that maps it to nothing: nothing to capture.
  if (rect.right <= rect.left || rect.bottom <= rect.top) return kDeskgrabOk;
  if (!(scale_x > 0) || !(scale_y > 0)) return kDeskgrabOk;
  int64_t need = PictureBytes(RectWidth(rect), RectHeight(rect));
  if (need < 0 || length < need) return code::kBufferTooSmall;
  OutputPicture output(buffer, RectWidth(rect), RectHeight(rect), bottom_up);
  const bool scaled = scale_x != 1.0 || scale_y != 1.0;

  bool written = false;
  int failure = 0;
  for (auto& e : entries_) {
    RECT desk = e.output->DesktopRect();
    RECT inter;
    if (!IntersectRects(rect, desk, &inter)) continue;
    RECT src{inter.left - desk.left, inter.top - desk.top, inter.right - desk.left, inter.bottom - desk.top};
    RECT dst{inter.left - rect.left, inter.top - rect.top, inter.right - rect.left, inter.bottom - rect.top};
    if (scaled) {
      // The logical block in the output's physical pixels, kept on the output.
      ScaleRect(scale_x, scale_y, &src);
      RECT whole{0, 0, RectWidth(desk), RectHeight(desk)};
      if (!IntersectRects(src, whole, &src)) continue;
      dst = src;
      ScaleRect(1.0 / scale_x, 1.0 / scale_y, &dst);
      OffsetRect(&dst, desk.left - rect.left, desk.top - rect.top);
    }
    e.source = src;
    e.destination = dst;

    FrameUpdate update = e.output->Update();
    if (update == FrameUpdate::kNoPictureYet) continue;
    if (update == FrameUpdate::kAcquireFailed) return code::kAcquireFailed;
    if (update == FrameUpdate::kCopyFailed) {
      if (!failure) failure = code::kCopyFailed;
      continue;
    }
    bool landed = false;
    int rc = CopyEntry(e, output, &landed);
    if (rc == code::kUnsupportedFormat) return rc;
    written = written || landed;
    if (!failure) failure = rc;
  }
  return Outcome(written, failure);
}

int deskgrab_dxgi::CopyEntry(Entry& entry, const OutputPicture& output, bool* landed) {
  MappedPicture picture;
  if (!entry.output->Map(&picture)) return code::kReadFailed;
  struct Unmapper {
    IDuplicatedOutput* o;
    ~Unmapper() { o->Unmap(); }
  } unmap{entry.output.get()};

  if (!Is32BitFormat(picture.format)) return code::kUnsupportedFormat;
  const RECT& src = entry.source;
  const RECT& dst = entry.destination;
  if (src.left < 0 || src.top < 0 || picture.width < src.right || picture.height < src.bottom) return code::kReadFailed;

  if (RectWidth(src) == RectWidth(dst) && RectHeight(src) == RectHeight(dst)) {
    const uint8_t* first =
        picture.pixels + static_cast<size_t>(src.top) * picture.pitch + static_cast<size_t>(src.left) * 4;
    *landed = output.CopyRows(dst, first, picture.pitch);
  } else {
    *landed = scaler_.Copy(picture.pixels, picture.pitch, src, dst, output);
  }
  return kDeskgrabOk;
}

}  // namespace deskgrab
