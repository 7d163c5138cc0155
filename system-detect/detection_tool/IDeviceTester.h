#pragma once
// The device tester as the commands and the shell see it: lists speakers,
// microphones and cameras, runs their tests, reads and sets the volume.
//
// Threads: Operate and FindDevice run on the command engine's worker; the
// preview window's calls (StartTest of the camera, the setters) on the GUI thread.
#include <windows.h>

#include <nlohmann/json.hpp>

#include "system-detect/detection_tool/DeviceRequest.h"

namespace zarn::detect {

class IDeviceTester {
 public:
  virtual ~IDeviceTester() = default;
  // Runs the operation and fills result with the device list answer; false
  // when a test could not start (its device did not open).
  virtual bool Operate(const DeviceRequest& request, nlohmann::json& result) = 0;
  // A copy of the listed device of that kind and index; index -1 when none.
  virtual DeviceEntry FindDevice(int device_type, int device_index) = 0;
  // False when the device could not be opened.
  virtual bool StartTest(int device_type, int device_index) = 0;
  virtual void StopTest(int device_type) = 0;
  virtual void SetDpiScale(bool scaled, double horizontal, double vertical) = 0;
  virtual void SetPreviewWindow(HWND window) = 0;
  virtual HWND PreviewWindow() const = 0;
  virtual void SetPreviewRect(const RECT& rect) = 0;
};

}  // namespace zarn::detect
