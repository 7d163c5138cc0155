#pragma once
// CaptureGraph over DirectShow: the system device enumerator's video input
// category, a filter graph and a capture graph builder.
//
// Threads: as CaptureGraph; the calling thread has COM initialised.
#include <windows.h>

#include <dshow.h>

#include "Util/ComPtr.h"
#include "system-detect/detection_tool/CaptureGraph.h"

namespace zarn::detect {

class DirectShowCaptureGraph : public CaptureGraph {
 public:
  HRESULT ListDevices(std::vector<std::pair<std::string, std::string>>& cameras) override;
  HRESULT CreateGraph(HWND notify_window, UINT notify_message) override;
  HRESULT AttachBuilder() override;
  HRESULT BindSource(int device_index, FindStep* stopped_at) override;
  HRESULT AddSource() override;
  HRESULT RenderPreview() override;
  HRESULT ShowIn(HWND owner, const RECT& area) override;
  HRESULT Run() override;
  void Stop() override;
  void Close() override;

  // {friendly name, display name} of a video input, both UTF-8 (from the
  // wide texts, never through the ANSI code page).
  static std::pair<std::string, std::string> Describe(IMoniker* moniker);

 private:
  void ReleaseAll();

  ComPtr<IGraphBuilder> graph_;
  ComPtr<ICaptureGraphBuilder2> builder_;
  ComPtr<IMediaControl> control_;
  ComPtr<IMediaEventEx> events_;
  ComPtr<IVideoWindow> window_;
  ComPtr<IBaseFilter> source_;
  UINT notify_message_ = 0;
};

}  // namespace zarn::detect
