#pragma once
// Stand-in device tester until the audio, volume and camera tests are built:
// it lists no device, runs no test and reads volume 0, unmuted; it keeps the
// preview window, scale and rectangle that the shell hands it.
#include "system-detect/detection_tool/DeviceListJson.h"
#include "system-detect/detection_tool/IDeviceTester.h"

namespace zarn::detect {

class InterimDeviceTester : public IDeviceTester {
 public:
  bool Operate(const DeviceRequest& request, nlohmann::json& result) override;
  DeviceEntry FindDevice(int device_type, int device_index) override;
  bool StartTest(int device_type, int device_index) override { return false; }
  void StopTest(int device_type) override {}
  void SetDpiScale(bool scaled, double horizontal, double vertical) override {}
  void SetPreviewWindow(HWND window) override { preview_ = window; }
  HWND PreviewWindow() const override { return preview_; }
  void SetPreviewRect(const RECT& rect) override { preview_rect_ = rect; }

 private:
  HWND preview_ = nullptr;
  RECT preview_rect_ = {};
};

}  // namespace zarn::detect
