#pragma once
// The video device manager of the stand-in engine: its cameras. Deletes itself on release.
#include "standins/agora/AgoraStandInEngine.h"

namespace zarn::standin {

class AgoraStandInVideoDevices final : public agora::rtc::IVideoDeviceManager {
 public:
  explicit AgoraStandInVideoDevices(AgoraStandInEngine& engine) : engine_(engine) {}
  agora::rtc::IDeviceCollection* enumerateVideoDevices() override {
    return engine_.Enumerate(DeviceKind::kCamera, "enumerateVideoDevices");
  }
  int setDevice(const char* id) override { return engine_.SetDevice(DeviceKind::kCamera, id, "setVideoDevice"); }
  int getDevice(char* id) override { return engine_.GetDevice(DeviceKind::kCamera, id, "getVideoDevice"); }
  void release() override;

 private:
  ~AgoraStandInVideoDevices() = default;
  AgoraStandInEngine& engine_;
};

}  // namespace zarn::standin
