#pragma once
// The speakers and microphones as DirectSound lists them, each with its wave
// device id from DirectSound's private property set.
//
// Threads: the command engine's worker (COM initialised).
#include <windows.h>

#include <string>
#include <vector>

#include "system-detect/detection_tool/DeviceRequest.h"

namespace zarn::detect {

class DirectSoundDevices {
 public:
  // Entries {GUID text, name (UTF-8), wave id}, usable names only.
  static std::vector<DeviceEntry> Speakers();
  static std::vector<DeviceEntry> Microphones();
  // "%08X-%04X-%04x-%02X%02X-%02X%02X%02X%02X%02X%02X", no braces.
  static std::string GuidText(const GUID& guid);
  // The wave device id DirectSound gives the device; 0 when it cannot tell.
  static int WaveDeviceId(const std::string& guid_text, bool capture);
};

}  // namespace zarn::detect
