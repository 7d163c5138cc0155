#include "deskgrab/dxgi/DxgiDuplicationSource.h"

#include <d3d11.h>
#include <dxgi1_2.h>

#include "Util/ComPtr.h"
#include "deskgrab/IDeskgrab.h"
#include "deskgrab/dxgi/DxgiDuplicatedOutput.h"

namespace deskgrab {

namespace {

bool CreateDevice(IDXGIAdapter1* adapter, zarn::ComPtr<ID3D11Device>* device,
                  zarn::ComPtr<ID3D11DeviceContext>* context) {
  static const D3D_FEATURE_LEVEL kLevels[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1,
                                              D3D_FEATURE_LEVEL_10_0, D3D_FEATURE_LEVEL_9_1};
  D3D_FEATURE_LEVEL got{};
  HRESULT hr = D3D11CreateDevice(adapter, D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, kLevels, ARRAYSIZE(kLevels),
                                 D3D11_SDK_VERSION, device->Put(), &got, context->Put());
  if (hr == E_INVALIDARG) {
    // A runtime without 11.1 refuses the whole list; ask again without it.
    hr = D3D11CreateDevice(adapter, D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, kLevels + 1, ARRAYSIZE(kLevels) - 1,
                           D3D11_SDK_VERSION, device->Put(), &got, context->Put());
  }
  return SUCCEEDED(hr) && *device && *context;
}

}  // namespace

int DxgiDuplicationSource::Open(std::vector<std::unique_ptr<IDuplicatedOutput>>* outputs) {
  zarn::ComPtr<IDXGIFactory1> factory;
  if (FAILED(CreateDXGIFactory1(__uuidof(IDXGIFactory1), factory.PutVoid())) || !factory)
    return deskgrab_dxgi_result::kNoFactory;

  for (UINT a = 0;; ++a) {
    zarn::ComPtr<IDXGIAdapter1> adapter;
    if (FAILED(factory->EnumAdapters1(a, adapter.Put()))) break;  // DXGI_ERROR_NOT_FOUND ends the list
    zarn::ComPtr<ID3D11Device> device;
    zarn::ComPtr<ID3D11DeviceContext> context;
    if (!CreateDevice(adapter.Get(), &device, &context)) continue;

    for (UINT o = 0;; ++o) {
      zarn::ComPtr<IDXGIOutput> output;
      if (FAILED(adapter->EnumOutputs(o, output.Put()))) break;
      zarn::ComPtr<IDXGIOutput1> output1;
      if (FAILED(output.As(&output1))) continue;
      DXGI_OUTPUT_DESC desc{};
      if (FAILED(output1->GetDesc(&desc))) continue;
      zarn::ComPtr<IDXGIOutputDuplication> duplication;
      HRESULT hr = output1->DuplicateOutput(device.Get(), duplication.Put());
      if (FAILED(hr) || !duplication || !desc.AttachedToDesktop) continue;
      outputs->push_back(
          std::make_unique<DxgiDuplicatedOutput>(device, context, std::move(duplication), desc.DesktopCoordinates));
    }
  }
  return outputs->empty() ? deskgrab_dxgi_result::kNoOutput : 0;
}

}  // namespace deskgrab
