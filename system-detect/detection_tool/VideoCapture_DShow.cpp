#include "system-detect/detection_tool/VideoCapture_DShow.h"

#include <uuids.h>

#include "zarn-utils-tool-win-c/FileLogging.h"
#include "zarn-utils-tool-win-c/TextTools.h"

namespace zarn::detect {
namespace {

constexpr LONG kChildStyle = WS_CHILD | WS_CLIPCHILDREN;

// The video input category's enumerator; S_FALSE (no device) leaves it null.
HRESULT VideoInputs(ComPtr<IEnumMoniker>& monikers, DWORD context) {
  ComPtr<ICreateDevEnum> devices;
  HRESULT hr = CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, context, IID_ICreateDevEnum, devices.PutVoid());
  if (FAILED(hr)) return hr;
  return devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.Put(), 0);
}

std::string ReadName(IMoniker* moniker) {
  ComPtr<IPropertyBag> bag;
  if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.PutVoid()))) return std::string();
  VARIANT value;
  VariantInit(&value);
  bag->Read(L"Description", &value, nullptr);
  VariantClear(&value);
  std::string name;
  if (SUCCEEDED(bag->Read(L"FriendlyName", &value, nullptr)) && value.vt == VT_BSTR)
    name = utils::Utf8ToAnsi(utils::WideToUtf8(value.bstrVal));
  VariantClear(&value);
  return name;
}

bool Failed(HRESULT hr, const char* text) {
  if (SUCCEEDED(hr)) return false;
  ZLOG(Info) << text << static_cast<long>(hr);
  return true;
}

}  // namespace

HRESULT VideoCapture_DShow::EnumDevices() {
  cameras_.clear();
  ComPtr<IEnumMoniker> monikers;
  HRESULT hr = VideoInputs(monikers, CLSCTX_ALL);
  if (FAILED(hr)) return hr;
  if (hr == S_FALSE || !monikers) return kNoDevices;
  ComPtr<IMoniker> moniker;
  while ((hr = monikers->Next(1, moniker.Put(), nullptr)) == S_OK) {
    std::string name = ReadName(moniker.Get());
    std::string display;
    LPOLESTR text = nullptr;
    if (SUCCEEDED(moniker->GetDisplayName(nullptr, nullptr, &text)) && text) {
      display = utils::Utf8ToAnsi(utils::WideToUtf8(text));
      CoTaskMemFree(text);
    }
    cameras_.emplace_back(name, display);
  }
  return hr;
}

ComPtr<IBaseFilter> VideoCapture_DShow::FindCaptureFilter() {
  ComPtr<IBaseFilter> filter;
  ComPtr<ICreateDevEnum> devices;
  HRESULT hr = CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC, IID_ICreateDevEnum, devices.PutVoid());
  if (Failed(hr, "Couldn't create system enumerator!  hr=")) return filter;
  ComPtr<IEnumMoniker> monikers;
  hr = devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.Put(), 0);
  if (Failed(hr, "Couldn't create class enumerator!  hr=")) return filter;
  if (hr == S_FALSE || !monikers) {
    ZLOG(Info) << "No Video Capture Hardware";
    return filter;
  }
  ComPtr<IMoniker> moniker;
  for (int i = 0; monikers->Next(1, moniker.Put(), nullptr) == S_OK; ++i) {
    if (i != device_index_) continue;
    moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.PutVoid());
    break;
  }
  return filter;
}

bool VideoCapture_DShow::Build() {
  HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC, IID_IGraphBuilder, graph_.PutVoid());
  if (SUCCEEDED(hr))
    hr = CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC, IID_ICaptureGraphBuilder2,
                          builder_.PutVoid());
  if (SUCCEEDED(hr)) hr = graph_->QueryInterface(IID_IMediaControl, control_.PutVoid());
  if (SUCCEEDED(hr)) hr = graph_->QueryInterface(IID_IVideoWindow, window_.PutVoid());
  if (SUCCEEDED(hr)) hr = graph_->QueryInterface(IID_IMediaEventEx, events_.PutVoid());
  if (SUCCEEDED(hr)) hr = events_->SetNotifyWindow(reinterpret_cast<OAHWND>(owner_), kGraphNotify, 0);
  if (Failed(hr, "Failed to get video interfaces!  hr=")) return false;
  if (Failed(builder_->SetFiltergraph(graph_.Get()), "Failed to set capture filter graph!  hr=")) return false;
  ComPtr<IBaseFilter> filter = FindCaptureFilter();
  if (!filter) return false;
  if (Failed(graph_->AddFilter(filter.Get(), L"Video Capture"), "Couldn't add the capture filter to the graph!  hr="))
    return false;
  hr = builder_->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, filter.Get(), nullptr, nullptr);
  filter.Reset();
  if (Failed(hr, "Couldn't render the video capture stream.  hr=")) return false;
  RECT client = {};
  GetClientRect(owner_, &client);
  hr = window_->put_Owner(reinterpret_cast<OAHWND>(owner_));
  if (SUCCEEDED(hr)) hr = window_->put_WindowStyle(kChildStyle);
  if (SUCCEEDED(hr)) hr = window_->SetWindowPosition(0, 0, client.right, client.bottom);
  if (SUCCEEDED(hr)) hr = window_->put_AutoShow(OATRUE);
  if (Failed(hr, "Couldn't initialize video window!  hr=")) return false;
  return !Failed(control_->Run(), "Couldn't run the graph!  hr=");
}

bool VideoCapture_DShow::Open(int device_index, HWND owner) {
  if (open_) return true;
  owner_ = owner;
  device_index_ = device_index;
  open_ = true;
  if (Build()) return true;
  // Nothing shows: the next open must be able to try again.
  Stop();
  Close();
  return false;
}

void VideoCapture_DShow::Stop() {
  if (control_) control_->StopWhenReady();
  if (events_) events_->SetNotifyWindow(0, kGraphNotify, 0);
  if (window_) window_->put_Owner(0);
  control_.Reset();
  events_.Reset();
  window_.Reset();
  graph_.Reset();
  builder_.Reset();
  open_ = false;
}

void VideoCapture_DShow::Close() {
  if (builder_) builder_->SetFiltergraph(nullptr);
  if (events_) events_->SetNotifyWindow(0, kGraphNotify, 0);
  control_.Reset();
  events_.Reset();
  window_.Reset();
  graph_.Reset();
  builder_.Reset();
}

}  // namespace zarn::detect
