#pragma once
// The waveIn and waveOut devices with their capabilities, for the log and for
// the waveIn capture's format choice.
//
// Threads: one owner thread.
#include <windows.h>

#include <mmsystem.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio-recorder/AudioCapture/IWaveInApi.h"

namespace zarn::audio {

struct WaveDeviceInfo {
  uint32_t id = 0;
  std::wstring name;
  int32_t input = 0;  // 1 waveIn, 0 waveOut
  uint16_t channels = 0;
  uint32_t formats = 0;  // WAVE_FORMAT_* bits
};

class CWaveDevice {
 public:
  enum Flags : int { kInputs = 1, kOutputs = 2 };

  // api: null for winmm; not owned.
  explicit CWaveDevice(IWaveInApi* api = nullptr) : api_(api ? api : SystemWaveInApi()) {}
  virtual ~CWaveDevice() = default;

  // Empties the list, then lists the devices the flags ask for, in device-number order.
  bool Enumerate(int flags);
  void DumpDevices();
  // Device 0 of waveIn, or null.
  std::unique_ptr<WaveDeviceInfo> GetDefaultWaveInDevice();
  static std::string MmErrorText(MMRESULT code);

  const std::vector<WaveDeviceInfo>& devices() const { return devices_; }

 private:
  IWaveInApi* api_;
  std::vector<WaveDeviceInfo> devices_;
};

}  // namespace zarn::audio
