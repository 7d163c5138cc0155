#pragma once
// The device tester: lists speakers, microphones and cameras, plays the test
// sound on a speaker, plays a microphone back on the chosen speaker (both
// reporting their level to the host every 128 ms), shows a camera's preview
// in the preview window, and reads or sets the master volume and mute.
//
// Threads: Operate and FindDevice run on the command engine's worker (COM
// initialised); the camera start and stop on the GUI thread (through the
// preview window's messages); the audio steps on the wave classes' threads.
// Tests of one kind are not expected to overlap with listings of that kind.
#include <windows.h>

#include <atomic>
#include <memory>
#include <string>

#include "system-detect/detection_tool/CVolumeControl.h"
#include "system-detect/detection_tool/DeviceListJson.h"
#include "system-detect/detection_tool/IDeviceTester.h"
#include "system-detect/detection_tool/VideoCapture_DShow.h"

namespace zarn::detect {

class DetectDevice : public IDeviceTester {
 public:
  static constexpr int kTestSound = 101;

  DetectDevice();
  ~DetectDevice() override;

  bool Operate(const DeviceRequest& request, nlohmann::json& result) override;
  DeviceEntry FindDevice(int device_type, int device_index) override;
  bool StartTest(int device_type, int device_index) override;
  void StopTest(int device_type) override;
  void SetDpiScale(bool scaled, double horizontal, double vertical) override;
  void SetPreviewWindow(HWND window) override { preview_ = window; }
  HWND PreviewWindow() const override { return preview_; }
  void SetPreviewRect(const RECT& rect) override { preview_rect_ = rect; }

  void ListDevices(int device_type);
  const DeviceLists& lists() const { return lists_; }
  int playback_speaker() const { return playback_speaker_; }

  // The level reports posted to the command engine.
  static void OnMicLevel(int level);
  static void OnSpeakerLevel(int level);
  // {"type":"callback","data":{"active":...,"volumn":v}}
  static std::string LevelReport(const char* active, int level);

 private:
  HWND preview_ = nullptr;
  DeviceLists lists_;
  CVolumeControl volume_;
  std::unique_ptr<VideoCapture_DShow> camera_;
  int last_volume_ = 0;
  bool last_mute_ = false;
  bool scaled_ = false;
  double scale_x_ = 1.0;
  double scale_y_ = 1.0;
  std::atomic<int> playback_speaker_{-1};  // WAVE_MAPPER until a speaker is chosen
  RECT preview_rect_ = {};
};

}  // namespace zarn::detect
