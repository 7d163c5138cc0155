#include "system-detect/detection_tool/DirectSoundDevices.h"

#include <dsconf.h>
#include <dsound.h>
#include <mmsystem.h>

#include <cstdio>

#include "Util/ComPtr.h"
#include "Util/DeviceNameFilter.h"
#include "Util/WinHandle.h"
#include "zarn-utils-tool-win-c/FileLogging.h"
#include "zarn-utils-tool-win-c/TextTools.h"

namespace zarn::detect {
namespace {

// DirectSound's private class and property set (dsound.dll).
constexpr GUID kDirectSoundPrivate = {0x11AB3EC0, 0x25EC, 0x11D1, {0xA4, 0xD8, 0x00, 0xC0, 0x4F, 0xC2, 0x8A, 0xCA}};
constexpr GUID kDeviceProperties = {0x84624F82, 0x25EC, 0x11D1, {0xA4, 0xD8, 0x00, 0xC0, 0x4F, 0xC2, 0x8A, 0xCA}};
constexpr GUID kKsPropertySet = {0x31EFAC30, 0x515C, 0x11D0, {0xA9, 0xAA, 0x00, 0xAA, 0x00, 0x61, 0xBE, 0x93}};
constexpr ULONG kDescriptionA = 5;

// Names are taken in UTF-16 and kept as UTF-8: in the ANSI code page a name
// outside it (and every name on a system whose code page is not UTF-8) would
// reach the host garbled.
BOOL CALLBACK Collect(LPGUID guid, LPCWSTR description, LPCWSTR, LPVOID list) {
  // The entry without a GUID is the default device, listed again under its own.
  if (guid)
    static_cast<std::vector<DeviceEntry>*>(list)->push_back(
        {DirectSoundDevices::GuidText(*guid), description ? utils::WideToUtf8(description) : std::string(), -1});
  return TRUE;
}

std::vector<DeviceEntry> Finish(std::vector<DeviceEntry> raw, bool capture) {
  std::vector<DeviceEntry> kept;
  for (DeviceEntry& d : raw) {
    d.index = DirectSoundDevices::WaveDeviceId(d.id, capture);
    if (capture ? IsUsableMicName(d.name) : IsUsableSpeakerName(d.name)) kept.push_back(std::move(d));
  }
  return kept;
}

}  // namespace

std::string DirectSoundDevices::GuidText(const GUID& g) {
  char text[40];
  std::snprintf(text, sizeof(text), "%08X-%04X-%04x-%02X%02X-%02X%02X%02X%02X%02X%02X", static_cast<unsigned>(g.Data1),
                g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                g.Data4[7]);
  return text;
}

int DirectSoundDevices::WaveDeviceId(const std::string& guid_text, bool capture) {
  GUID guid;
  std::wstring braced = utils::AnsiToWide("{" + guid_text + "}");
  if (CLSIDFromString(braced.c_str(), &guid) != NOERROR) return 0;
  UniqueModule dsound(LoadLibraryA("dsound.dll"));
  if (!dsound) return 0;
  using GetClassObjectFn = HRESULT(WINAPI*)(REFCLSID, REFIID, LPVOID*);
  auto get = reinterpret_cast<GetClassObjectFn>(GetProcAddress(dsound.get(), "DllGetClassObject"));
  if (!get) return 0;
  ComPtr<IClassFactory> factory;
  if (FAILED(get(kDirectSoundPrivate, IID_IClassFactory, factory.PutVoid()))) return 0;
  ComPtr<IKsPropertySet> properties;
  if (FAILED(factory->CreateInstance(nullptr, kKsPropertySet, properties.PutVoid()))) return 0;
  DSPROPERTY_DIRECTSOUNDDEVICE_DESCRIPTION_A_DATA probe = {};
  probe.DeviceId = guid;
  probe.DataFlow = capture ? DIRECTSOUNDDEVICE_DATAFLOW_CAPTURE : DIRECTSOUNDDEVICE_DATAFLOW_RENDER;
  ULONG needed = 0;
  // The first call learns the size of the record with its texts.
  if (FAILED(properties->Get(kDeviceProperties, kDescriptionA, nullptr, 0, &probe, sizeof(probe), &needed)) ||
      needed < sizeof(DSPROPERTY_DIRECTSOUNDDEVICE_DESCRIPTION_A_DATA))
    needed = sizeof(DSPROPERTY_DIRECTSOUNDDEVICE_DESCRIPTION_A_DATA);
  std::vector<unsigned char> record(needed);
  auto* data = reinterpret_cast<DSPROPERTY_DIRECTSOUNDDEVICE_DESCRIPTION_A_DATA*>(record.data());
  data->DeviceId = guid;
  data->DataFlow = probe.DataFlow;
  ULONG got = 0;
  if (FAILED(properties->Get(kDeviceProperties, kDescriptionA, nullptr, 0, data, needed, &got))) return 0;
  // A driver's id that names no wave device would open nothing; the first device is tried instead.
  const UINT devices = capture ? waveInGetNumDevs() : waveOutGetNumDevs();
  if (data->WaveDeviceId >= devices) {
    ZLOG(Info) << "device " << guid_text << " has no usable wave id (" << data->WaveDeviceId << ")";
    return 0;
  }
  return static_cast<int>(data->WaveDeviceId);
}

std::vector<DeviceEntry> DirectSoundDevices::Speakers() {
  std::vector<DeviceEntry> raw;
  DirectSoundEnumerateW(Collect, &raw);
  return Finish(std::move(raw), false);
}

std::vector<DeviceEntry> DirectSoundDevices::Microphones() {
  std::vector<DeviceEntry> raw;
  DirectSoundCaptureEnumerateW(Collect, &raw);
  return Finish(std::move(raw), true);
}

}  // namespace zarn::detect
