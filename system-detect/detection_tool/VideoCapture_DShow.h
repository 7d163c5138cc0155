#pragma once
// The device tester's camera: lists the video capture devices and shows a
// live preview of one inside the preview window, through a capture graph
// (DirectShow unless another CaptureGraph is handed in).
//
// Threads: Open, Stop and Close run on the GUI thread (the preview window's
// procedure), EnumDevices on the command engine's worker; both have COM.
// Only EnumDevices writes the camera list.
#include <windows.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "system-detect/detection_tool/CaptureGraph.h"

namespace zarn::detect {

class VideoCapture_DShow {
 public:
  static constexpr UINT kGraphNotify = WM_APP + 100;
  static constexpr HRESULT kNoDevices = static_cast<HRESULT>(0x80040216);  // VFW_E_NOT_FOUND

  VideoCapture_DShow();
  explicit VideoCapture_DShow(std::unique_ptr<CaptureGraph> graph);

  // Fills the camera list {friendly name, moniker display name}, both UTF-8.
  HRESULT EnumDevices();
  // Builds and runs the preview graph; nothing when already open. False when
  // the graph could not be built (the open flag is then cleared).
  bool Open(int device_index, HWND owner);
  // Stops the preview and releases the graph; clears the open flag.
  void Stop();
  // Releases whatever interfaces remain.
  void Close();

  bool is_open() const { return open_; }
  const std::vector<std::pair<std::string, std::string>>& cameras() const { return cameras_; }

 private:
  bool Build();

  std::unique_ptr<CaptureGraph> graph_;
  std::vector<std::pair<std::string, std::string>> cameras_;
  HWND owner_ = nullptr;
  int device_index_ = 0;
  bool open_ = false;
};

}  // namespace zarn::detect
