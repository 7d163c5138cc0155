// The property keys are defined here, once for the program.
// clang-format off
#include <initguid.h>  // must come first: the keys below are defined, not only declared
// clang-format on

#include "audio-recorder/AudioCapture/CDeviceManager.h"

#include <audioclient.h>
#include <functiondiscoverykeys_devpkey.h>

#include <algorithm>
#include <cstring>

#include "ServiceUtil/TextConvert.h"
#include "audio-recorder/AudioCapture/AudioNameTables.h"
#include "zarn-utils-tool-win-c/FileLogging.h"

namespace zarn::audio {
namespace {

// PROPVARIANT cleared on every path.
class ScopedPropVariant {
 public:
  // PropVariantInit sets the value to VT_EMPTY, so the destructor's PropVariantClear is harmless
  // when GetValue failed or never ran.
  ScopedPropVariant() { PropVariantInit(&value_); }
  ~ScopedPropVariant() { PropVariantClear(&value_); }
  ScopedPropVariant(const ScopedPropVariant&) = delete;
  ScopedPropVariant& operator=(const ScopedPropVariant&) = delete;
  PROPVARIANT* get() { return &value_; }
  const PROPVARIANT& operator*() const { return value_; }

 private:
  PROPVARIANT value_;
};

// Keys in one property set share fmtid and differ only in pid, so both parts are compared.
bool SameKey(const PROPERTYKEY& a, const PROPERTYKEY& b) { return IsEqualGUID(a.fmtid, b.fmtid) && a.pid == b.pid; }

// Reads one of the three listed properties into the record; false when the store refused it.
bool ReadProperty(IPropertyStore* store, const PROPERTYKEY& key, AudioEndpointInfo* info) {
  ScopedPropVariant value;
  if (FAILED(store->GetValue(key, value.get()))) return false;
  const PROPVARIANT& v = *value;
  if (SameKey(key, PKEY_Device_FriendlyName)) {
    // A value of another type, or a null string, leaves an empty name.
    info->name = (v.vt == VT_LPWSTR && v.pwszVal) ? v.pwszVal : L"";
  } else if (SameKey(key, PKEY_AudioEngine_DeviceFormat)) {
    // Zeroed first so a shorter blob leaves the rest zero: an 18-byte WAVEFORMATEX blob fills only
    // the head, and a longer blob is cut at the structure's size.
    std::memset(&info->format, 0, sizeof(info->format));
    if (v.vt == VT_BLOB && v.blob.pBlobData)
      std::memcpy(&info->format, v.blob.pBlobData, std::min<size_t>(v.blob.cbSize, sizeof(info->format)));
  } else if (SameKey(key, PKEY_AudioEndpoint_FormFactor)) {
    info->formFactor = v.vt == VT_UI4 ? v.ulVal : 0;
  }
  // True once GetValue succeeded, even when the type did not match or the key is none of the
  // three.
  return true;
}

// Returns kNoDataFlow when the endpoint interface or its flow cannot be read, which Enumerate's
// flow test rejects as neither render nor capture.
EDataFlow ReadDataFlow(IMMDevice* device, const char* failure_text) {
  ComPtr<IMMEndpoint> endpoint;
  EDataFlow flow = static_cast<EDataFlow>(kNoDataFlow);
  if (FAILED(device->QueryInterface(__uuidof(IMMEndpoint), endpoint.PutVoid())) ||
      FAILED(endpoint->GetDataFlow(&flow))) {
    ZLOG(Warn) << failure_text;
    return static_cast<EDataFlow>(kNoDataFlow);
  }
  return flow;
}

std::wstring ReadDeviceId(IMMDevice* device) {
  LPWSTR id = nullptr;
  // GetId allocates the string with the COM task allocator, so it is copied and then freed;
  // failure gives an empty id.
  if (FAILED(device->GetId(&id)) || !id) return std::wstring();
  std::wstring text(id);
  CoTaskMemFree(id);
  return text;
}

void ReadDevicePeriods(AudioEndpointInfo* info, IMMDevice* device) {
  ComPtr<IAudioClient> client;
  // When the client cannot be activated the periods keep their earlier values, 0 in a fresh
  // record.
  if (FAILED(device->Activate(__uuidof(IAudioClient), CLSCTX_INPROC_SERVER, nullptr, client.PutVoid()))) {
    ZLOG(Warn) << "get core audio client is failed";
    return;
  }
  REFERENCE_TIME def = 0, min = 0;
  if (FAILED(client->GetDevicePeriod(&def, &min))) {
    ZLOG(Warn) << "get core audio device period is failed";
    // Fallbacks in 100-ns units: 10 ms default and 3 ms minimum.
    info->defaultDevicePeriod = CDeviceManager::kFallbackDefaultPeriod;
    info->minimumDevicePeriod = CDeviceManager::kFallbackMinimumPeriod;
    return;
  }
  info->defaultDevicePeriod = def;
  info->minimumDevicePeriod = min;
}

}  // namespace

CDeviceManager::CDeviceManager() {
  // On failure enumerator_ is left null; Enumerate, GetDefaultEndpoint, RegisterNotification and
  // OnPropertyValueChanged test it before use.
  if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                              enumerator_.PutVoid()))) {
    ZLOG(Warn) << "core audio init instance is failed";
    enumerator_.Reset();
  }
}

// Unregistering here stops Core Audio calling into an object about to be freed, since its
// reference count does not keep it alive.
CDeviceManager::~CDeviceManager() { UnregisterNotification(); }

void CDeviceManager::FillEndpointInfo(AudioEndpointInfo* info, IMMDevice* device) {
  info->flow = ReadDataFlow(device, "get core audio data flow is failed");
  info->id = ReadDeviceId(device);
  DWORD state = 0;
  if (SUCCEEDED(device->GetState(&state))) info->state = state;
  ComPtr<IPropertyStore> store;
  // Without a property store, name, format and form factor keep their values, but the periods are
  // still read.
  if (FAILED(device->OpenPropertyStore(STGM_READ, store.Put())) || !store) {
    ZLOG(Warn) << "get core audio device info is failed";
  } else {
    if (!ReadProperty(store.Get(), PKEY_Device_FriendlyName, info))
      ZLOG(Warn) << "get core audio device name is failed";
    if (!ReadProperty(store.Get(), PKEY_AudioEngine_DeviceFormat, info))
      ZLOG(Warn) << "get core audio device format is failed";
    if (!ReadProperty(store.Get(), PKEY_AudioEndpoint_FormFactor, info))
      ZLOG(Warn) << "get core audio device form factor is failed";
  }
  ReadDevicePeriods(info, device);
}

std::wstring CDeviceManager::GetDefaultEndpointId(EDataFlow flow) {
  ComPtr<IMMDevice> device;
  if (FAILED(enumerator_->GetDefaultAudioEndpoint(flow, eConsole, device.Put())) || !device) {
    ZLOG(Warn) << "get core audio default audio endpoint is failed";
    return std::wstring();
  }
  std::wstring id = ReadDeviceId(device.Get());
  if (id.empty()) ZLOG(Warn) << "get core audio capture device is failed";
  return id;
}

bool CDeviceManager::Enumerate(int mask) {
  if (!enumerator_) return false;
  ComPtr<IMMDeviceCollection> collection;
  if (FAILED(enumerator_->EnumAudioEndpoints(eAll, DEVICE_STATE_ACTIVE, collection.Put())) || !collection) {
    ZLOG(Warn) << "core audio enum deivces is failed";
    return false;
  }
  std::wstring default_capture, default_render;
  // Default ids are fetched once, and only for the flows asked for, before walking the collection.
  if (mask & kCaptureFlows) default_capture = GetDefaultEndpointId(eCapture);
  if (mask & kRenderFlows) default_render = GetDefaultEndpointId(eRender);
  UINT count = 0;
  // count starts at 0, so a failed GetCount gives a pass over no devices.
  collection->GetCount(&count);
  for (UINT i = 0; i < count; ++i) {
    ComPtr<IMMDevice> device;
    if (FAILED(collection->Item(i, device.Put())) || !device) {
      ZLOG(Warn) << "get core audio item is failed";
      continue;
    }
    EDataFlow flow = ReadDataFlow(device.Get(), "get core audio query interface is failed");
    // With mask kCaptureFlows (1) a render endpoint is skipped; kNoDataFlow matches neither
    // branch.
    const bool wanted = (flow == eRender && (mask & kRenderFlows)) || (flow == eCapture && (mask & kCaptureFlows));
    if (!wanted) continue;
    auto info = std::make_unique<AudioEndpointInfo>();
    FillEndpointInfo(info.get(), device.Get());
    const std::wstring& def = flow == eRender ? default_render : default_capture;
    // An empty default id never matches, so when the default lookup failed no endpoint of that
    // flow is marked default.
    info->isDefault = !def.empty() && info->id == def;
    // Appended to earlier results; FindDeviceById returns the first record with a given id.
    endpoints_.push_back(std::move(info));
  }
  return true;
}

nlohmann::ordered_json CDeviceManager::DeviceToJson(const AudioEndpointInfo& info) {
  nlohmann::ordered_json j;
  j["deviceIndex"] = WideToUtf8(info.id);
  j["deviceName"] = WideToUtf8(info.name);
  // Any flow other than eRender, kNoDataFlow included, is written as eCapture; the format is not
  // part of the object.
  j["flow"] = info.flow == eRender ? "eRender" : "eCapture";
  j["state"] = info.state;
  j["defaultDevicePeriod"] = info.defaultDevicePeriod;
  j["minimumDevicePeriod"] = info.minimumDevicePeriod;
  j["formFactor"] = FormFactorName(static_cast<int>(info.formFactor));
  return j;
}

void CDeviceManager::DumpDevices() {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& info : endpoints_) list.push_back(DeviceToJson(*info));
  // dump(-1) keeps the list on one line, and the replace handler substitutes invalid UTF-8 instead
  // of throwing.
  ZLOG(Info) << "WS枚举设备" << list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::unique_ptr<AudioEndpointInfo> CDeviceManager::GetDefaultEndpoint(EDataFlow flow, ComPtr<IMMDevice>* device,
                                                                      const char* failure_text) {
  if (!enumerator_) return nullptr;
  ComPtr<IMMDevice> found;
  if (FAILED(enumerator_->GetDefaultAudioEndpoint(flow, eConsole, found.Put())) || !found) {
    ZLOG(Warn) << failure_text;
    return nullptr;
  }
  auto info = std::make_unique<AudioEndpointInfo>();
  FillEndpointInfo(info.get(), found.Get());
  // Marked default without comparing ids, since the record came from the default lookup.
  info->isDefault = true;
  // The device is handed over only on success; without an out parameter it is released on return.
  if (device) *device = std::move(found);
  return info;
}

std::unique_ptr<AudioEndpointInfo> CDeviceManager::GetDefaultCaptureEndpoint(ComPtr<IMMDevice>* device) {
  return GetDefaultEndpoint(eCapture, device, "get core audio system default capture endpoint is failed");
}

std::unique_ptr<AudioEndpointInfo> CDeviceManager::GetDefaultRenderEndpoint(ComPtr<IMMDevice>* device) {
  return GetDefaultEndpoint(eRender, device, "get core audio system default renderer audio endpoint is failed");
}

bool CDeviceManager::RegisterNotification() {
  // A second call succeeds without registering again; registered_ is set only after Core Audio
  // accepts the callback.
  if (registered_) return true;
  if (!enumerator_) return false;
  if (FAILED(enumerator_->RegisterEndpointNotificationCallback(this))) {
    ZLOG(Warn) << "core audio register notifucation init is failed";
    return false;
  }
  registered_ = true;
  return true;
}

void CDeviceManager::UnregisterNotification() {
  if (!registered_) return;
  if (enumerator_) enumerator_->UnregisterEndpointNotificationCallback(this);
  registered_ = false;
}

AudioEndpointInfo* CDeviceManager::FindDeviceById(const wchar_t* id) {
  if (!id) return nullptr;
  for (auto& info : endpoints_)
    if (info->id == id) return info.get();
  return nullptr;
}

HRESULT CDeviceManager::QueryInterface(REFIID riid, void** out) {
  if (!out) return E_POINTER;
  // IUnknown and IMMNotificationClient both resolve to the same pointer; no reference is added
  // because AddRef and Release do nothing.
  if (IsEqualIID(riid, __uuidof(IUnknown)) || IsEqualIID(riid, __uuidof(IMMNotificationClient))) {
    *out = static_cast<IMMNotificationClient*>(this);
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

HRESULT CDeviceManager::OnDeviceStateChanged(LPCWSTR id, DWORD state) {
  // Handlers run only while registered_ is set and one is installed; S_OK is returned either way.
  if (registered_ && state_handler_) state_handler_(id, state);
  return S_OK;
}

HRESULT CDeviceManager::OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR id) {
  // Only console-role changes reach the handler: a change to the communications default alone is
  // dropped.
  if (registered_ && role == eConsole && default_handler_) default_handler_(flow, id);
  return S_OK;
}

HRESULT CDeviceManager::OnPropertyValueChanged(LPCWSTR id, const PROPERTYKEY key) {
  // Changes to any key other than the three ReadProperty handles are ignored.
  if (!SameKey(key, PKEY_Device_FriendlyName) && !SameKey(key, PKEY_AudioEngine_DeviceFormat) &&
      !SameKey(key, PKEY_AudioEndpoint_FormFactor))
    return S_OK;
  AudioEndpointInfo* info = FindDeviceById(id);
  if (!info || !enumerator_) return S_OK;
  ComPtr<IMMDevice> device;
  if (FAILED(enumerator_->GetDevice(id, device.Put())) || !device) {
    ZLOG(Warn) << "get core audio device id is failed";
    return S_OK;
  }
  ComPtr<IPropertyStore> store;
  if (FAILED(device->OpenPropertyStore(STGM_READ, store.Put())) || !store) {
    ZLOG(Warn) << "get core audio open property is failed";
    return S_OK;
  }
  // Re-reads only the changed key into the existing record; its result is not needed because the
  // callback always reports S_OK.
  ReadProperty(store.Get(), key, info);
  return S_OK;
}

}  // namespace zarn::audio
