#pragma once
// Names of Core Audio and waveIn values as they appear in log lines and device
// JSON, the waveIn candidate formats, and the millisecond wall clock.
#include <cstdint>
#include <string>
#include <vector>

namespace zarn::audio {

const char* DataFlowName(int flow);           // EDataFlow
const char* DeviceStateName(uint32_t state);  // DEVICE_STATE_*; combinations are "UNKNOWN"
const char* FormFactorName(int form_factor);  // EndpointFormFactor

struct WaveFormatCandidate {
  int channels;
  int sampleRate;
  int bitsPerSample;
};

// One entry per set WAVE_FORMAT_* bit, in bit order (11.025 kHz mono 8-bit first).
std::vector<std::string> WaveFormatCapsText(uint32_t format_bits);
std::vector<WaveFormatCandidate> WaveFormatCapsList(uint32_t format_bits);

// Milliseconds since 1970-01-01 UTC, from the precise system time where available.
int64_t GetSystemTimeMs();

}  // namespace zarn::audio
