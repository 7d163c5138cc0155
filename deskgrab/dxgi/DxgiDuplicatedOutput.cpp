#include "deskgrab/dxgi/DxgiDuplicatedOutput.h"

namespace deskgrab {

namespace {

// Gives the acquired frame back on every path: the next AcquireNextFrame
// fails while one is held.
class HeldFrame {
 public:
  explicit HeldFrame(IDXGIOutputDuplication* duplication) : duplication_(duplication) {}
  ~HeldFrame() { duplication_->ReleaseFrame(); }
  HeldFrame(const HeldFrame&) = delete;
  HeldFrame& operator=(const HeldFrame&) = delete;

 private:
  IDXGIOutputDuplication* duplication_;
};

}  // namespace

DxgiDuplicatedOutput::DxgiDuplicatedOutput(zarn::ComPtr<ID3D11Device> device, zarn::ComPtr<ID3D11DeviceContext> context,
                                           zarn::ComPtr<IDXGIOutputDuplication> duplication, const RECT& desktop_rect)
    : device_(std::move(device)),
      context_(std::move(context)),
      duplication_(std::move(duplication)),
      desktop_rect_(desktop_rect) {}

DxgiDuplicatedOutput::~DxgiDuplicatedOutput() { Unmap(); }

FrameUpdate DxgiDuplicatedOutput::Update() {
  DXGI_OUTDUPL_FRAME_INFO info{};
  zarn::ComPtr<IDXGIResource> resource;
  HRESULT hr = duplication_->AcquireNextFrame(0, &info, resource.Put());
  if (hr == DXGI_ERROR_WAIT_TIMEOUT || hr == DXGI_ERROR_MORE_DATA)
    return staging_ ? FrameUpdate::kUnchanged : FrameUpdate::kNoPictureYet;
  if (FAILED(hr)) return FrameUpdate::kAcquireFailed;
  HeldFrame held(duplication_.Get());

  zarn::ComPtr<ID3D11Texture2D> frame;
  if (!resource || FAILED(resource.As(&frame))) return FrameUpdate::kCopyFailed;
  if (!staging_) {
    D3D11_TEXTURE2D_DESC desc{};
    frame->GetDesc(&desc);
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.SampleDesc.Count = 1;
    desc.SampleDesc.Quality = 0;
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    desc.MiscFlags = 0;
    if (FAILED(device_->CreateTexture2D(&desc, nullptr, staging_.Put()))) return FrameUpdate::kCopyFailed;
  }
  context_->CopyResource(staging_.Get(), frame.Get());
  return FrameUpdate::kNewPicture;
}

bool DxgiDuplicatedOutput::Map(MappedPicture* picture) {
  Unmap();
  if (!staging_) return false;
  zarn::ComPtr<IDXGISurface> surface;
  if (FAILED(staging_.As(&surface))) return false;
  DXGI_SURFACE_DESC desc{};
  if (FAILED(surface->GetDesc(&desc))) return false;
  DXGI_MAPPED_RECT rect{};
  if (FAILED(surface->Map(&rect, DXGI_MAP_READ))) return false;
  mapped_ = surface;
  picture->pixels = rect.pBits;
  picture->pitch = static_cast<size_t>(rect.Pitch);
  picture->width = static_cast<int>(desc.Width);
  picture->height = static_cast<int>(desc.Height);
  picture->format = desc.Format;
  return true;
}

void DxgiDuplicatedOutput::Unmap() {
  if (mapped_) {
    mapped_->Unmap();
    mapped_.Reset();
  }
}

}  // namespace deskgrab
