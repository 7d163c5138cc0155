/*
 * Forwards each audio device call to the owning engine, adding the device kind and the SDK
 * method's name; the engine applies the scenario's reaction and journals under that name.
 */
#pragma once
// The audio device manager of the stand-in engine: microphones are its
// recording devices, speakers its playback devices. Deletes itself on release.
#include "standins/agora/AgoraStandInEngine.h"

namespace zarn::standin {

class AgoraStandInAudioDevices final : public agora::rtc::IAudioDeviceManager {
 public:
  // Holds a reference, not ownership: the engine must outlive this object.
  explicit AgoraStandInAudioDevices(AgoraStandInEngine& engine) : engine_(engine) {}
  agora::rtc::IDeviceCollection* enumeratePlaybackDevices() override {
    return engine_.Enumerate(DeviceKind::kSpeaker, "enumeratePlaybackDevices");
  }
  agora::rtc::IDeviceCollection* enumerateRecordingDevices() override {
    return engine_.Enumerate(DeviceKind::kMicrophone, "enumerateRecordingDevices");
  }
  int setPlaybackDevice(const char* id) override {
    return engine_.SetDevice(DeviceKind::kSpeaker, id, "setPlaybackDevice");
  }
  int setRecordingDevice(const char* id) override {
    return engine_.SetDevice(DeviceKind::kMicrophone, id, "setRecordingDevice");
  }
  // The engine accepts volumes 0 to 255 and answers -2 otherwise.
  int setRecordingDeviceVolume(int volume) override { return engine_.SetRecordingVolume(volume); }
  int getPlaybackDevice(char* id) override { return engine_.GetDevice(DeviceKind::kSpeaker, id, "getPlaybackDevice"); }
  int getRecordingDevice(char* id) override {
    return engine_.GetDevice(DeviceKind::kMicrophone, id, "getRecordingDevice");
  }
  void release() override;

 private:
  // The private destructor means only release() can destroy the object, so callers can neither
  // delete it nor keep it on the stack.
  ~AgoraStandInAudioDevices() = default;
  AgoraStandInEngine& engine_;
};

}  // namespace zarn::standin
