#pragma once
// A monitor's DirectDraw object with its primary and off-screen surfaces.
#include <windows.h>

#include <ddraw.h>

#include "Util/ComPtr.h"
#include "deskgrab/ddraw/IDDrawMonitor.h"

namespace deskgrab {

using DirectDrawCreateFn = HRESULT(WINAPI*)(GUID*, LPDIRECTDRAW*, IUnknown*);

// Only 32-bit RGB desktops are copied: the row copy takes 4 bytes per pixel.
bool IsSupportedPixelFormat(const DDPIXELFORMAT& format);

class DDrawMonitor : public IDDrawMonitor {
 public:
  // Creates the DirectDraw object of `device` and both surfaces: 0, or the
  // Init code of the step that failed.
  static int Create(DirectDrawCreateFn create, const GUID& device, const RECT& monitor_rect,
                    std::unique_ptr<DDrawMonitor>* out);
  ~DDrawMonitor() override;

  RECT MonitorRect() const override { return monitor_rect_; }
  SIZE SurfaceSize() const override;
  bool Blit(const RECT& source, const RECT& destination) override;
  bool BlitFast(const RECT& source) override;
  bool Lock(const RECT& rect, LockedPixels* locked) override;
  void Unlock() override;

 private:
  explicit DDrawMonitor(const RECT& monitor_rect) : monitor_rect_(monitor_rect) {}

  RECT monitor_rect_;
  zarn::ComPtr<IDirectDraw> ddraw_;
  zarn::ComPtr<IDirectDrawSurface> primary_;
  zarn::ComPtr<IDirectDrawSurface> offscreen_;
  DDSURFACEDESC primary_desc_{};
  void* locked_ = nullptr;
};

}  // namespace deskgrab
