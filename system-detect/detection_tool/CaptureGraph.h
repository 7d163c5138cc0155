#pragma once
// The few DirectShow steps the camera preview needs, one call each, so the
// camera's own logic (device choice, step order, failure handling, the window
// it shows in) can run without a capture device. DirectShowCaptureGraph is the
// real one; every step answers an HRESULT and logs nothing itself.
//
// Threads: whoever owns the camera object; no call is made from two threads at once.
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace zarn::detect {

class CaptureGraph {
 public:
  // Where the find-a-device call ended short, so the caller can name it.
  enum class FindStep { kEnumerator, kCategory, kEmptyCategory, kNoSuchDevice };

  virtual ~CaptureGraph() = default;

  // Appends {friendly name, moniker display name} (UTF-8) of every video input in
  // enumeration order; S_FALSE when the category is empty.
  virtual HRESULT ListDevices(std::vector<std::pair<std::string, std::string>>& cameras) = 0;
  // Creates the graph, the capture graph builder and the control, event and
  // window interfaces, and sends graph events to notify_window.
  virtual HRESULT CreateGraph(HWND notify_window, UINT notify_message) = 0;
  // Hands the graph to the capture graph builder.
  virtual HRESULT AttachBuilder() = 0;
  // Binds the device at device_index to a source filter. S_FALSE when the
  // category is empty or no filter results; *stopped_at then (and on
  // failure) says where it ended.
  virtual HRESULT BindSource(int device_index, FindStep* stopped_at) = 0;
  // Adds the bound source filter to the graph.
  virtual HRESULT AddSource() = 0;
  // Renders the source's preview stream and drops the graph's hold on the filter pointer.
  virtual HRESULT RenderPreview() = 0;
  // Shows the video inside owner, covering area.
  virtual HRESULT ShowIn(HWND owner, const RECT& area) = 0;
  virtual HRESULT Run() = 0;
  // Stops the preview, clears the notify and owner windows and releases the graph.
  virtual void Stop() = 0;
  // Detaches the builder, clears the notify window and releases what remains.
  virtual void Close() = 0;
};

}  // namespace zarn::detect
