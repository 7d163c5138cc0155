/*
 * Drives a DirectShow camera preview. It enumerates video inputs by moniker, builds a filter graph
 * with a capture graph builder, binds the chosen camera as the source and renders its preview pin
 * into a video window owned by a given HWND. The steps build on each other: CreateGraph,
 * AttachBuilder, BindSource, AddSource, RenderPreview, ShowIn, Run. A step returns E_POINTER when
 * an interface set by an earlier step is missing. Stop and Close both unhook event notification
 * and release every interface.
 */
#include "system-detect/detection_tool/DirectShowCaptureGraph.h"

#include <uuids.h>

#include "zarn-utils-tool-win-c/TextTools.h"

namespace zarn::detect {
namespace {

// The video window's style in ShowIn: a child of its owner that clips its own child windows when
// painting.
constexpr LONG kChildStyle = WS_CHILD | WS_CLIPCHILDREN;

// The video input category's enumerator; S_FALSE (no device) leaves it null.
HRESULT VideoInputs(ComPtr<IEnumMoniker>& monikers, DWORD context, CaptureGraph::FindStep* failed_step) {
  ComPtr<ICreateDevEnum> devices;
  HRESULT hr = CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, context, IID_ICreateDevEnum, devices.PutVoid());
  if (FAILED(hr)) {
    if (failed_step) *failed_step = CaptureGraph::FindStep::kEnumerator;
    return hr;
  }
  // failed_step is optional: ListDevices passes null, while BindSource passes its out-parameter to
  // learn whether the enumerator or the category failed.
  hr = devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.Put(), 0);
  if (FAILED(hr) && failed_step) *failed_step = CaptureGraph::FindStep::kCategory;
  return hr;
}

// Returns the FriendlyName converted from UTF-16; the result is empty when the storage does not
// bind or the value is not a BSTR.
std::string ReadName(IMoniker* moniker) {
  ComPtr<IPropertyBag> bag;
  if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.PutVoid()))) return std::string();
  VARIANT value;
  VariantInit(&value);
  bag->Read(L"Description", &value, nullptr);
  VariantClear(&value);
  std::string name;
  if (SUCCEEDED(bag->Read(L"FriendlyName", &value, nullptr)) && value.vt == VT_BSTR)
    name = utils::WideToUtf8(value.bstrVal);
  VariantClear(&value);
  return name;
}

}  // namespace

HRESULT DirectShowCaptureGraph::ListDevices(std::vector<std::pair<std::string, std::string>>& cameras) {
  ComPtr<IEnumMoniker> monikers;
  HRESULT hr = VideoInputs(monikers, CLSCTX_ALL, nullptr);
  if (FAILED(hr)) return hr;
  // S_FALSE from CreateClassEnumerator means the category holds no device; that case, like an
  // absent enumerator, returns S_FALSE with cameras unchanged.
  if (hr == S_FALSE || !monikers) return S_FALSE;
  ComPtr<IMoniker> moniker;
  while ((hr = monikers->Next(1, moniker.Put(), nullptr)) == S_OK) cameras.push_back(Describe(moniker.Get()));
  // Next returns S_FALSE at the end of the list, which counts as success; a failure is passed on,
  // and the cameras already added are kept.
  return FAILED(hr) ? hr : S_OK;
}

std::pair<std::string, std::string> DirectShowCaptureGraph::Describe(IMoniker* moniker) {
  std::string display;
  LPOLESTR text = nullptr;
  // The display name is allocated in COM task memory and is freed here once it has been converted.
  if (SUCCEEDED(moniker->GetDisplayName(nullptr, nullptr, &text)) && text) {
    display = utils::WideToUtf8(text);
    CoTaskMemFree(text);
  }
  return {ReadName(moniker), display};
}

HRESULT DirectShowCaptureGraph::CreateGraph(HWND notify_window, UINT notify_message) {
  // Stored so that Stop and Close can clear the notification using the same message.
  notify_message_ = notify_message;
  HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC, IID_IGraphBuilder, graph_.PutVoid());
  // Each step runs only while all earlier ones succeeded, so the first failing HRESULT is
  // returned; interfaces obtained before it stay held until Stop or Close.
  if (SUCCEEDED(hr))
    hr = CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC, IID_ICaptureGraphBuilder2,
                          builder_.PutVoid());
  if (SUCCEEDED(hr)) hr = graph_->QueryInterface(IID_IMediaControl, control_.PutVoid());
  if (SUCCEEDED(hr)) hr = graph_->QueryInterface(IID_IVideoWindow, window_.PutVoid());
  if (SUCCEEDED(hr)) hr = graph_->QueryInterface(IID_IMediaEventEx, events_.PutVoid());
  if (SUCCEEDED(hr)) hr = events_->SetNotifyWindow(reinterpret_cast<OAHWND>(notify_window), notify_message, 0);
  return hr;
}

HRESULT DirectShowCaptureGraph::AttachBuilder() {
  if (!builder_) return E_POINTER;
  // The builder must know the graph before RenderStream can add filters to it.
  return builder_->SetFiltergraph(graph_.Get());
}

HRESULT DirectShowCaptureGraph::BindSource(int device_index, FindStep* stopped_at) {
  // Cleared first, so a failed search leaves no earlier camera bound.
  source_.Reset();
  ComPtr<IEnumMoniker> monikers;
  HRESULT hr = VideoInputs(monikers, CLSCTX_INPROC, stopped_at);
  if (FAILED(hr)) return hr;
  if (hr == S_FALSE || !monikers) {
    *stopped_at = FindStep::kEmptyCategory;
    return S_FALSE;
  }
  ComPtr<IMoniker> moniker;
  // Counts monikers in enumeration order up to device_index, so index 2 binds the third camera; an
  // index past the end, or a binding that fails, leaves source_ empty.
  for (int i = 0; monikers->Next(1, moniker.Put(), nullptr) == S_OK; ++i) {
    if (i != device_index) continue;
    moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, source_.PutVoid());
    break;
  }
  if (source_) return S_OK;
  *stopped_at = FindStep::kNoSuchDevice;
  return S_FALSE;
}

HRESULT DirectShowCaptureGraph::AddSource() {
  if (!graph_ || !source_) return E_POINTER;
  return graph_->AddFilter(source_.Get(), L"Video Capture");
}

HRESULT DirectShowCaptureGraph::RenderPreview() {
  if (!builder_ || !source_) return E_POINTER;
  // Connects the source's preview pin through whatever filters are needed to a renderer, inside
  // the graph that AttachBuilder set.
  HRESULT hr = builder_->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, source_.Get(), nullptr, nullptr);
  // The graph holds the filter from here on.
  source_.Reset();
  return hr;
}

HRESULT DirectShowCaptureGraph::ShowIn(HWND owner, const RECT& area) {
  if (!window_) return E_POINTER;
  HRESULT hr = window_->put_Owner(reinterpret_cast<OAHWND>(owner));
  if (SUCCEEDED(hr)) hr = window_->put_WindowStyle(kChildStyle);
  if (SUCCEEDED(hr))
    hr = window_->SetWindowPosition(area.left, area.top, area.right - area.left, area.bottom - area.top);
  if (SUCCEEDED(hr)) hr = window_->put_AutoShow(OATRUE);
  return hr;
}

HRESULT DirectShowCaptureGraph::Run() {
  if (!control_) return E_POINTER;
  return control_->Run();
}

void DirectShowCaptureGraph::Stop() {
  // Stops the graph, stops notifications and detaches the video window from its owner before the
  // interfaces are released.
  if (control_) control_->StopWhenReady();
  if (events_) events_->SetNotifyWindow(0, notify_message_, 0);
  if (window_) window_->put_Owner(0);
  ReleaseAll();
}

void DirectShowCaptureGraph::Close() {
  // Unlike Stop, Close neither stops the graph nor detaches the window; it only unhooks the
  // builder and the event window.
  if (builder_) builder_->SetFiltergraph(nullptr);
  if (events_) events_->SetNotifyWindow(0, notify_message_, 0);
  ReleaseAll();
}

void DirectShowCaptureGraph::ReleaseAll() {
  source_.Reset();
  control_.Reset();
  events_.Reset();
  window_.Reset();
  graph_.Reset();
  builder_.Reset();
}

}  // namespace zarn::detect
