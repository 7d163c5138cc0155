#include "system-detect/detection_tool/VideoCapture_DShow.h"

#include "system-detect/detection_tool/DirectShowCaptureGraph.h"
#include "zarn-utils-tool-win-c/FileLogging.h"

namespace zarn::detect {
namespace {

bool Failed(HRESULT hr, const char* text) {
  if (SUCCEEDED(hr)) return false;
  ZLOG(Info) << text << static_cast<long>(hr);
  return true;
}

}  // namespace

VideoCapture_DShow::VideoCapture_DShow() : VideoCapture_DShow(std::make_unique<DirectShowCaptureGraph>()) {}

VideoCapture_DShow::VideoCapture_DShow(std::unique_ptr<CaptureGraph> graph) : graph_(std::move(graph)) {}

HRESULT VideoCapture_DShow::EnumDevices() {
  cameras_.clear();
  HRESULT hr = graph_->ListDevices(cameras_);
  if (FAILED(hr)) return hr;
  return hr == S_FALSE ? kNoDevices : S_OK;
}

bool VideoCapture_DShow::Build() {
  if (Failed(graph_->CreateGraph(owner_, kGraphNotify), "Failed to get video interfaces!  hr=")) return false;
  if (Failed(graph_->AttachBuilder(), "Failed to set capture filter graph!  hr=")) return false;
  CaptureGraph::FindStep step = CaptureGraph::FindStep::kEnumerator;
  HRESULT hr = graph_->BindSource(device_index_, &step);
  if (FAILED(hr)) {
    Failed(hr, step == CaptureGraph::FindStep::kEnumerator ? "Couldn't create system enumerator!  hr="
                                                           : "Couldn't create class enumerator!  hr=");
    return false;
  }
  if (hr == S_FALSE) {
    // No camera at this position ends the build without a further message.
    if (step == CaptureGraph::FindStep::kEmptyCategory) ZLOG(Info) << "No Video Capture Hardware";
    return false;
  }
  if (Failed(graph_->AddSource(), "Couldn't add the capture filter to the graph!  hr=")) return false;
  if (Failed(graph_->RenderPreview(), "Couldn't render the video capture stream.  hr=")) return false;
  RECT client = {};
  if (owner_) GetClientRect(owner_, &client);
  if (Failed(graph_->ShowIn(owner_, client), "Couldn't initialize video window!  hr=")) return false;
  return !Failed(graph_->Run(), "Couldn't run the graph!  hr=");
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
  graph_->Stop();
  open_ = false;
}

void VideoCapture_DShow::Close() { graph_->Close(); }

}  // namespace zarn::detect
