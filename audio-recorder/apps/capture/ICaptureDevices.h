#pragma once
// What the recording controller asks of the machine's audio devices: the
// endpoints, the default microphone and speaker, new captures on them and the
// endpoint notifications. CSystemCaptureDevices is the machine's; tests put
// their own devices behind it.
//
// Threads: the controller's calling thread; the handlers run on the
// notification thread.
#include <windows.h>

#include <mmdeviceapi.h>

#include <functional>
#include <memory>

#include "Util/ComPtr.h"
#include "audio-recorder/AudioCapture/CDeviceManager.h"
#include "audio-recorder/AudioCapture/CWaveDevice.h"
#include "audio-recorder/AudioCapture/ISinkCapture.h"

namespace zarn::audio {

class ICaptureDevices;
// Makes the controller's devices; called on the UI thread once COM is initialised there.
using CaptureDevicesFactory = std::function<std::unique_ptr<ICaptureDevices>()>;

class ICaptureDevices {
 public:
  virtual ~ICaptureDevices() = default;
  // Lists the endpoints of both flows (the controller logs whether this worked).
  virtual bool Enumerate() = 0;
  // The default endpoint of eCapture or eRender (console role), or null.
  virtual std::unique_ptr<AudioEndpointInfo> DefaultEndpoint(EDataFlow flow, ComPtr<IMMDevice>* device) = 0;
  virtual std::unique_ptr<WaveDeviceInfo> DefaultWaveIn() = 0;
  // New captures, not yet initialised.
  virtual std::unique_ptr<ISinkCapture> NewWasapiCapture(const AudioEndpointInfo& endpoint,
                                                         ComPtr<IMMDevice> device) = 0;
  virtual std::unique_ptr<ISinkCapture> NewWaveInCapture(const WaveDeviceInfo& device,
                                                         std::function<void()> on_closed) = 0;
  virtual void SetHandlers(CDeviceManager::DefaultDeviceHandler on_default, CDeviceManager::StateHandler on_state) = 0;
  virtual bool RegisterNotification() = 0;
  virtual void UnregisterNotification() = 0;
};

}  // namespace zarn::audio
