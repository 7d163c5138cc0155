#pragma once
// The machine's devices behind the controller's device interface.
//
// Threads: as ICaptureDevices.
#include "audio-recorder/AudioCapture/CDeviceManager.h"
#include "audio-recorder/AudioCapture/CWaveDevice.h"
#include "audio-recorder/apps/capture/ICaptureDevices.h"

namespace zarn::audio {

// The machine's devices: a CDeviceManager, the waveIn list, CAudioCapture and
// CWaveInCapture.
class CSystemCaptureDevices : public ICaptureDevices {
 public:
  CSystemCaptureDevices();
  bool Enumerate() override;
  std::unique_ptr<AudioEndpointInfo> DefaultEndpoint(EDataFlow flow, ComPtr<IMMDevice>* device) override;
  std::unique_ptr<WaveDeviceInfo> DefaultWaveIn() override;
  std::unique_ptr<ISinkCapture> NewWasapiCapture(const AudioEndpointInfo& endpoint, ComPtr<IMMDevice> device) override;
  std::unique_ptr<ISinkCapture> NewWaveInCapture(const WaveDeviceInfo& device,
                                                 std::function<void()> on_closed) override;
  void SetHandlers(CDeviceManager::DefaultDeviceHandler on_default, CDeviceManager::StateHandler on_state) override;
  bool RegisterNotification() override;
  void UnregisterNotification() override;

  CDeviceManager& manager() { return manager_; }

 private:
  CDeviceManager manager_;
  CWaveDevice wave_devices_;
};

}  // namespace zarn::audio
