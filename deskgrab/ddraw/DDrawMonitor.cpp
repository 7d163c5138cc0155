#include "deskgrab/ddraw/DDrawMonitor.h"

#include "deskgrab/IDeskgrab.h"

namespace deskgrab {

namespace code = deskgrab_ddraw_result;

bool IsSupportedPixelFormat(const DDPIXELFORMAT& format) {
  const DWORD kNotPlainRgb = DDPF_FOURCC | DDPF_PALETTEINDEXED1 | DDPF_PALETTEINDEXED2 | DDPF_PALETTEINDEXED4 |
                             DDPF_PALETTEINDEXED8 | DDPF_PALETTEINDEXEDTO8 | DDPF_YUV;
  return (format.dwFlags & DDPF_RGB) && !(format.dwFlags & kNotPlainRgb) && format.dwRGBBitCount == 32;
}

int DDrawMonitor::Create(DirectDrawCreateFn create, const GUID& device, const RECT& monitor_rect,
                         std::unique_ptr<DDrawMonitor>* out) {
  std::unique_ptr<DDrawMonitor> m(new DDrawMonitor(monitor_rect));
  GUID guid = device;
  if (FAILED(create(&guid, m->ddraw_.Put(), nullptr)) || !m->ddraw_) return code::kCreateFailed;
  if (FAILED(m->ddraw_->SetCooperativeLevel(nullptr, DDSCL_NORMAL))) return code::kCooperativeLevelFailed;

  DDSURFACEDESC desc{};
  desc.dwSize = sizeof(desc);
  desc.dwFlags = DDSD_CAPS;
  desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
  if (FAILED(m->ddraw_->CreateSurface(&desc, m->primary_.Put(), nullptr)) || !m->primary_) return code::kSurfaceFailed;

  m->primary_desc_.dwSize = sizeof(m->primary_desc_);
  if (FAILED(m->primary_->GetSurfaceDesc(&m->primary_desc_))) return code::kDescriptionFailed;
  if (!IsSupportedPixelFormat(m->primary_desc_.ddpfPixelFormat)) return code::kUnsupportedFormat;

  DDSURFACEDESC off{};
  off.dwSize = sizeof(off);
  off.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
  off.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
  off.dwWidth = m->primary_desc_.dwWidth;
  off.dwHeight = m->primary_desc_.dwHeight;
  off.ddpfPixelFormat = m->primary_desc_.ddpfPixelFormat;
  if (FAILED(m->ddraw_->CreateSurface(&off, m->offscreen_.Put(), nullptr)) || !m->offscreen_)
    return code::kSurfaceFailed;

  *out = std::move(m);
  return 0;
}

DDrawMonitor::~DDrawMonitor() {
  Unlock();
  // Surfaces before the DirectDraw object that made them.
  offscreen_.Reset();
  primary_.Reset();
  ddraw_.Reset();
}

SIZE DDrawMonitor::SurfaceSize() const {
  return SIZE{static_cast<LONG>(primary_desc_.dwWidth), static_cast<LONG>(primary_desc_.dwHeight)};
}

bool DDrawMonitor::Blit(const RECT& source, const RECT& destination) {
  RECT src = source, dst = destination;
  return SUCCEEDED(offscreen_->Blt(&dst, primary_.Get(), &src, DDBLT_WAIT, nullptr));
}

bool DDrawMonitor::BlitFast(const RECT& source) {
  RECT src = source;
  return SUCCEEDED(offscreen_->BltFast(static_cast<DWORD>(source.left), static_cast<DWORD>(source.top), primary_.Get(),
                                       &src, DDBLTFAST_WAIT));
}

bool DDrawMonitor::Lock(const RECT& rect, LockedPixels* locked) {
  Unlock();
  RECT r = rect;
  DDSURFACEDESC desc{};
  desc.dwSize = sizeof(desc);
  if (FAILED(offscreen_->Lock(&r, &desc, DDLOCK_WAIT | DDLOCK_READONLY, nullptr)) || !desc.lpSurface) return false;
  locked_ = desc.lpSurface;
  locked->pixels = static_cast<const uint8_t*>(desc.lpSurface);
  locked->pitch = static_cast<size_t>(desc.lPitch);
  return true;
}

void DDrawMonitor::Unlock() {
  if (locked_) {
    offscreen_->Unlock(locked_);
    locked_ = nullptr;
  }
}

}  // namespace deskgrab
