#include "audio-recorder/apps/capture/CSystemCaptureDevices.h"

#include "audio-recorder/AudioCapture/CAudioCapture.h"
#include "audio-recorder/AudioCapture/CWaveInCapture.h"

namespace zarn::audio {

CSystemCaptureDevices::CSystemCaptureDevices() = default;

bool CSystemCaptureDevices::Enumerate() {
  return manager_.Enumerate(CDeviceManager::kCaptureFlows | CDeviceManager::kRenderFlows);
}

std::unique_ptr<AudioEndpointInfo> CSystemCaptureDevices::DefaultEndpoint(EDataFlow flow, ComPtr<IMMDevice>* device) {
  return flow == eRender ? manager_.GetDefaultRenderEndpoint(device) : manager_.GetDefaultCaptureEndpoint(device);
}

std::unique_ptr<WaveDeviceInfo> CSystemCaptureDevices::DefaultWaveIn() {
  return wave_devices_.GetDefaultWaveInDevice();
}

std::unique_ptr<ISinkCapture> CSystemCaptureDevices::NewWasapiCapture(const AudioEndpointInfo& endpoint,
                                                                      ComPtr<IMMDevice> device) {
  auto capture = std::make_unique<CAudioCapture>();
  capture->SetDevice(&endpoint, std::move(device));
  return capture;
}

std::unique_ptr<ISinkCapture> CSystemCaptureDevices::NewWaveInCapture(const WaveDeviceInfo& device,
                                                                      std::function<void()> on_closed) {
  auto capture = std::make_unique<CWaveInCapture>();
  capture->SetDevice(&device);
  capture->SetCloseCallback(std::move(on_closed));
  return capture;
}

void CSystemCaptureDevices::SetHandlers(CDeviceManager::DefaultDeviceHandler on_default,
                                        CDeviceManager::StateHandler on_state) {
  manager_.SetDefaultDeviceChangedHandler(std::move(on_default));
  manager_.SetDeviceStateChangedHandler(std::move(on_state));
}

bool CSystemCaptureDevices::RegisterNotification() { return manager_.RegisterNotification(); }
void CSystemCaptureDevices::UnregisterNotification() { manager_.UnregisterNotification(); }

}  // namespace zarn::audio
