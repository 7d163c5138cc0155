#pragma once
// An output duplicated through IDXGIOutputDuplication, with one staging
// texture made at its first frame and reused for every later one.
#include <d3d11.h>
#include <dxgi1_2.h>

#include "Util/ComPtr.h"
#include "deskgrab/dxgi/IDuplicatedOutput.h"

namespace deskgrab {

class DxgiDuplicatedOutput : public IDuplicatedOutput {
 public:
  DxgiDuplicatedOutput(zarn::ComPtr<ID3D11Device> device, zarn::ComPtr<ID3D11DeviceContext> context,
                       zarn::ComPtr<IDXGIOutputDuplication> duplication, const RECT& desktop_rect);
  ~DxgiDuplicatedOutput() override;

  RECT DesktopRect() const override { return desktop_rect_; }
  FrameUpdate Update() override;
  bool Map(MappedPicture* picture) override;
  void Unmap() override;

 private:
  zarn::ComPtr<ID3D11Device> device_;
  zarn::ComPtr<ID3D11DeviceContext> context_;
  zarn::ComPtr<IDXGIOutputDuplication> duplication_;
  zarn::ComPtr<ID3D11Texture2D> staging_;
  zarn::ComPtr<IDXGISurface> mapped_;
  RECT desktop_rect_;
};

}  // namespace deskgrab
