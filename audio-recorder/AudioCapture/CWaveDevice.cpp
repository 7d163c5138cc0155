/*
 * Lists the waveIn and waveOut devices through an IWaveInApi, by default the winmm singleton from
 * SystemWaveInApi, and turns MMRESULT codes into short texts for the log. Enumerate rebuilds
 * devices_ from the input devices first and the output devices second. GetDefaultWaveInDevice
 * queries waveIn device 0 by itself and never touches that list. DumpDevices logs, as one JSON
 * line, whatever the last Enumerate left in devices_.
 */
#include "audio-recorder/AudioCapture/CWaveDevice.h"

#include <nlohmann/json.hpp>

#include "ServiceUtil/TextConvert.h"
#include "audio-recorder/AudioCapture/AudioNameTables.h"
#include "zarn-utils-tool-win-c/FileLogging.h"

namespace zarn::audio {
namespace {

// Forwards each call to its winmm counterpart and fills in the size argument from the pointed-to
// structure, so callers pass only pointers.
class WinmmWaveInApi : public IWaveInApi {
 public:
  UINT InGetNumDevs() override { return waveInGetNumDevs(); }
  MMRESULT InGetDevCaps(UINT id, WAVEINCAPSW* caps) override { return waveInGetDevCapsW(id, caps, sizeof(*caps)); }
  UINT OutGetNumDevs() override { return waveOutGetNumDevs(); }
  MMRESULT OutGetDevCaps(UINT id, WAVEOUTCAPSW* caps) override { return waveOutGetDevCapsW(id, caps, sizeof(*caps)); }
  MMRESULT Open(HWAVEIN* handle, UINT id, const WAVEFORMATEX* format, DWORD_PTR callback, DWORD_PTR instance,
                DWORD flags) override {
    return waveInOpen(handle, id, format, callback, instance, flags);
  }
  MMRESULT PrepareHeader(HWAVEIN h, WAVEHDR* header) override {
    return waveInPrepareHeader(h, header, sizeof(*header));
  }
  MMRESULT UnprepareHeader(HWAVEIN h, WAVEHDR* header) override {
    return waveInUnprepareHeader(h, header, sizeof(*header));
  }
  MMRESULT AddBuffer(HWAVEIN h, WAVEHDR* header) override { return waveInAddBuffer(h, header, sizeof(*header)); }
  MMRESULT Start(HWAVEIN h) override { return waveInStart(h); }
  MMRESULT Stop(HWAVEIN h) override { return waveInStop(h); }
  MMRESULT Reset(HWAVEIN h) override { return waveInReset(h); }
  MMRESULT Close(HWAVEIN h) override { return waveInClose(h); }
};

}  // namespace

IWaveInApi* SystemWaveInApi() {
  // Function-local static: built on the first call, alive until the program exits, and shared by
  // every caller without ownership.
  static WinmmWaveInApi api;
  return &api;
}

std::string CWaveDevice::MmErrorText(MMRESULT code) {
  static const char* const kTexts[] = {
      "",                           // 0
      "unspecified error ",         // 1
      "device ID out of range",     // 2
      "driver failed enable",       // 3
      "device already allocated",   // 4
      "device handle is invalid",   // 5
      "no device driver present",   // 6
      "memory allocation error",    // 7
      "function isn't supported",   // 8
      "error value out of range",   // 9
      "invalid flag passed",        // 10
      "invalid parameter passed",   // 11
      "handle being used",          // 12
      "specified alias not found",  // 13
      "bad registry database",      // 14
      "registry key not found",     // 15
      "registry read error",        // 16
      "registry write error",       // 17
      "registry delete error ",     // 18
      "registry value not found",   // 19
      "",                           // 20
      "more data to be returned",   // 21
  };
  // MMRESULT is unsigned, so only the upper bound needs a check: code 2 gives "device ID out of
  // range", while 0, 20, 22 and anything larger give an empty text.
  return code < sizeof(kTexts) / sizeof(kTexts[0]) ? kTexts[code] : "";
}

bool CWaveDevice::Enumerate(int flags) {
  // The list is emptied first, so a failure at any device returns false with only the entries
  // pushed before it.
  devices_.clear();
  if (flags & kInputs) {
    const UINT n = api_->InGetNumDevs();
    for (UINT i = 0; i < n; ++i) {
      WAVEINCAPSW caps = {};
      MMRESULT r = api_->InGetDevCaps(i, &caps);
      if (r != MMSYSERR_NOERROR) {
        ZLOG(Warn) << "enum wavein system device is failed" << MmErrorText(r);
        return false;
      }
      // Input and output numbers both start at 0, so id and input together identify a device: two
      // inputs and one output give (0,1), (1,1), (0,0).
      devices_.push_back({i, caps.szPname, 1, caps.wChannels, caps.dwFormats});
    }
  }
  if (flags & kOutputs) {
    const UINT n = api_->OutGetNumDevs();
    for (UINT i = 0; i < n; ++i) {
      WAVEOUTCAPSW caps = {};
      MMRESULT r = api_->OutGetDevCaps(i, &caps);
      if (r != MMSYSERR_NOERROR) {
        ZLOG(Warn) << "enum waveout system device is failed" << MmErrorText(r);
        return false;
      }
      devices_.push_back({i, caps.szPname, 0, caps.wChannels, caps.dwFormats});
    }
  }
  return true;
}

std::unique_ptr<WaveDeviceInfo> CWaveDevice::GetDefaultWaveInDevice() {
  // Asks the driver afresh instead of reading devices_, so it works before any Enumerate; no
  // devices or a failed query give null, otherwise the caller owns the result.
  if (api_->InGetNumDevs() == 0) return nullptr;
  WAVEINCAPSW caps = {};
  MMRESULT r = api_->InGetDevCaps(0, &caps);
  if (r != MMSYSERR_NOERROR) {
    ZLOG(Warn) << "get wavein system default capture device is failed:" << MmErrorText(r);
    return nullptr;
  }
  return std::make_unique<WaveDeviceInfo>(WaveDeviceInfo{0, caps.szPname, 1, caps.wChannels, caps.dwFormats});
}

void CWaveDevice::DumpDevices() {
  // ordered_json keeps insertion order, so each entry logs its keys as deviceIndex, deviceName,
  // flow, channels, formats.
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const WaveDeviceInfo& d : devices_) {
    nlohmann::ordered_json j;
    j["deviceIndex"] = d.id;
    j["deviceName"] = WideToUtf8(d.name);
    j["flow"] = d.input ? "eCapture" : "eRender";
    j["channels"] = d.channels;
    j["formats"] = WaveFormatCapsText(d.formats);
    list.push_back(std::move(j));
  }
  // The replace handler substitutes invalid UTF-8 in a name, so dump does not throw out of a
  // logging call.
  ZLOG(Info) << "wave枚举设备" << list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace zarn::audio
