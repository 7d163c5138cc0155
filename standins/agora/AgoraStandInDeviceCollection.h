#pragma once
// A snapshot of one kind's devices, as the stand-in's device managers hand it
// out. Deletes itself on release.
#include <vector>

#include "VideoEngine/Agora/AgoraRtcSdk.h"
#include "standins/kit/DeviceSet.h"

namespace zarn::standin {

class AgoraStandInDeviceCollection final : public agora::rtc::IDeviceCollection {
 public:
  explicit AgoraStandInDeviceCollection(std::vector<Device> devices) : devices_(std::move(devices)) {}
  int getCount() override { return static_cast<int>(devices_.size()); }
  // -2 for an index outside the list or a null buffer; texts are cut to fit.
  int getDevice(int index, char* name, char* id) override;
  void release() override { delete this; }

 private:
  ~AgoraStandInDeviceCollection() = default;
  std::vector<Device> devices_;
};

}  // namespace zarn::standin
