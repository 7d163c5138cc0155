#include "audio-recorder/AudioCapture/AudioNameTables.h"

#include <windows.h>

#include <iterator>

namespace zarn::audio {
namespace {

struct CapsBit {
  uint32_t bit;
  const char* text;
  WaveFormatCandidate format;
};

// The WAVE_FORMAT_* capability bits in bit order; texts keep their blanks.
const CapsBit kCapsBits[] = {
    {0x1, "11.025 kHz, Mono,   8-bit ", {1, 11025, 8}},     {0x2, "11.025 kHz, Stereo, 8-bit ", {2, 11025, 8}},
    {0x4, "11.025 kHz, Mono,   16-bit", {1, 11025, 16}},    {0x8, "11.025 kHz, Stereo, 16-bit", {2, 11025, 16}},
    {0x10, "22.05  kHz, Mono,   8-bit ", {1, 22050, 8}},    {0x20, "22.05  kHz, Stereo, 8-bit ", {2, 22050, 8}},
    {0x40, "22.05  kHz, Mono,   16-bit", {1, 22050, 16}},   {0x80, "22.05  kHz, Stereo, 16-bit", {2, 22050, 16}},
    {0x100, "44.1  kHz, Mono,   8-bit ", {1, 44100, 8}},    {0x200, "44.1  kHz, Stereo, 8-bit ", {2, 44100, 8}},
    {0x400, "44.1  kHz, Mono,   16-bit", {1, 44100, 16}},   {0x800, "44.1  kHz, Stereo, 16-bit", {2, 44100, 16}},
    {0x1000, "48    kHz, Mono,   8-bit ", {1, 48000, 8}},   {0x2000, "48    kHz, Stereo, 8-bit ", {2, 48000, 8}},
    {0x4000, "48    kHz, Mono,   16-bit", {1, 48000, 16}},  {0x8000, "48    kHz, Stereo, 16-bit", {2, 48000, 16}},
    {0x10000, "96    kHz, Mono,   8-bit ", {1, 96000, 8}},  {0x20000, "96    kHz, Stereo, 8-bit ", {2, 96000, 8}},
    {0x40000, "96    kHz, Mono,   16-bit", {1, 96000, 16}}, {0x80000, "96    kHz, Stereo, 16-bit", {2, 96000, 16}},
};

}  // namespace

const char* DataFlowName(int flow) {
  switch (flow) {
    case 0: return "eRender";
    case 1: return "eCapture";
    case 2: return "eAll";
    default: return "UNKNOWN";
  }
}

const char* DeviceStateName(uint32_t state) {
  switch (state) {
    case 1: return "DEVICE_STATE_ACTIVE";
    case 2: return "DEVICE_STATE_DISABLED";
    case 4: return "DEVICE_STATE_NOTPRESENT";
    case 8: return "DEVICE_STATE_UNPLUGGED";
    default: return "UNKNOWN";
  }
}

const char* FormFactorName(int form_factor) {
  switch (form_factor) {
    case 0: return "RemoteNetworkDevice";
    case 1: return "Speakers";
    case 2: return "LineLevel";
    case 3: return "Headphones";
    case 4: return "Microphone";
    case 5: return "Headset";
    case 7: return "UnknownDigitalPassthrough";
    case 8: return "SPDIF";
    case 9: return "HDMI";
    case 10: return "UnknownFormFactor";
    default: return "Unknown";
  }
}

std::vector<std::string> WaveFormatCapsText(uint32_t format_bits) {
  std::vector<std::string> out;
  for (const CapsBit& c : kCapsBits)
    if (format_bits & c.bit) out.emplace_back(c.text);
  return out;
}

std::vector<WaveFormatCandidate> WaveFormatCapsList(uint32_t format_bits) {
  std::vector<WaveFormatCandidate> out;
  for (const CapsBit& c : kCapsBits)
    if (format_bits & c.bit) out.push_back(c.format);
  return out;
}

int64_t GetSystemTimeMs() {
  using PreciseFn = VOID(WINAPI*)(LPFILETIME);
  // Windows 8 and later; Windows 7 has only the coarse clock.
  static const PreciseFn precise = reinterpret_cast<PreciseFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetSystemTimePreciseAsFileTime")));
  FILETIME ft;
  if (precise)
    precise(&ft);
  else
    GetSystemTimeAsFileTime(&ft);
  const int64_t ticks = (static_cast<int64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  const int64_t kEpochDelta = 116444736000000000LL;  // 1601-01-01 to 1970-01-01 in 100 ns
  return (ticks - kEpochDelta) / 10000;
}

}  // namespace zarn::audio
