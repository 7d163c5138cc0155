#pragma once
// The recorder's window on Core Audio endpoints: lists the active endpoints
// with their properties, hands out the default microphone or speaker with its
// IMMDevice, logs the list as JSON and passes endpoint notifications to the
// handlers the recording controller installs.
//
// Threads: the owner's thread makes the calls (COM initialised there); the
// notification methods run on Core Audio's notification thread, and with them
// the handlers. The owner installs the handlers and enumerates before it
// registers; the property refresh is the only callback that touches the list.
// Not reference counted: the owner deletes it directly.
#include <windows.h>

#include <mmdeviceapi.h>
#include <mmreg.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Util/ComPtr.h"

namespace zarn::audio {

constexpr int kNoDataFlow = 3;  // EDataFlow value of an endpoint whose flow could not be read

struct AudioEndpointInfo {
  std::wstring id;
  std::wstring name;
  uint32_t state = 0;               // DEVICE_STATE_* bits
  int flow = kNoDataFlow;           // EDataFlow
  int64_t defaultDevicePeriod = 0;  // 100-ns units
  int64_t minimumDevicePeriod = 0;
  WAVEFORMATEXTENSIBLE format = {};
  uint32_t formFactor = 0;  // EndpointFormFactor
  bool isDefault = false;
};

class CDeviceManager : public IMMNotificationClient {
 public:
  enum FlowMask : int { kCaptureFlows = 1, kRenderFlows = 2 };
  // Used when reading the period from an activated client fails.
  static constexpr int64_t kFallbackDefaultPeriod = 100000;
  static constexpr int64_t kFallbackMinimumPeriod = 30000;

  using StateHandler = std::function<void(const wchar_t* id, DWORD state)>;
  using DefaultDeviceHandler = std::function<void(EDataFlow flow, const wchar_t* id)>;

  CDeviceManager();
  ~CDeviceManager();
  CDeviceManager(const CDeviceManager&) = delete;
  CDeviceManager& operator=(const CDeviceManager&) = delete;

  // Appends the active endpoints of the flows in `mask` to the list (it is not emptied first).
  bool Enumerate(int mask);
  void DumpDevices();
  // The record's log object: deviceIndex, deviceName, flow, state, the periods, formFactor.
  static nlohmann::ordered_json DeviceToJson(const AudioEndpointInfo& info);

  // A new record of the default endpoint (console role), or null; the device
  // goes to *device with its reference when device is given.
  std::unique_ptr<AudioEndpointInfo> GetDefaultCaptureEndpoint(ComPtr<IMMDevice>* device);
  std::unique_ptr<AudioEndpointInfo> GetDefaultRenderEndpoint(ComPtr<IMMDevice>* device);

  void SetDefaultDeviceChangedHandler(DefaultDeviceHandler handler) { default_handler_ = std::move(handler); }
  void SetDeviceStateChangedHandler(StateHandler handler) { state_handler_ = std::move(handler); }
  bool RegisterNotification();
  void UnregisterNotification();
  bool registered() const { return registered_; }

  const std::vector<std::unique_ptr<AudioEndpointInfo>>& endpoints() const { return endpoints_; }
  AudioEndpointInfo* FindDeviceById(const wchar_t* id);
  // Fills a record from a device: flow, id, state, name, format, form factor, periods.
  static void FillEndpointInfo(AudioEndpointInfo* info, IMMDevice* device);

  // IMMNotificationClient
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR id, DWORD state) override;
  HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR id) override;
  HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR id, const PROPERTYKEY key) override;

 private:
  std::unique_ptr<AudioEndpointInfo> GetDefaultEndpoint(EDataFlow flow, ComPtr<IMMDevice>* device,
                                                        const char* failure_text);
  std::wstring GetDefaultEndpointId(EDataFlow flow);

  ComPtr<IMMDeviceEnumerator> enumerator_;
  bool registered_ = false;
  std::vector<std::unique_ptr<AudioEndpointInfo>> endpoints_;
  StateHandler state_handler_;
  DefaultDeviceHandler default_handler_;
};

}  // namespace zarn::audio
