#pragma once
// A source of the speaker player: the test sound, or what the microphone heard.
#include <windows.h>

#include <mmsystem.h>

#include <cstddef>

namespace zarn::detect {

// The PCM format of both device tests' wave devices.
inline WAVEFORMATEX PcmFormat(WORD format_tag, DWORD rate, WORD bits, WORD channels) {
  WAVEFORMATEX format = {};
  format.wFormatTag = format_tag;
  format.nChannels = channels;
  format.nSamplesPerSec = rate;
  format.nAvgBytesPerSec = bits * channels * rate / 8;
  format.nBlockAlign = static_cast<WORD>(bits * channels / 8);
  format.wBitsPerSample = bits;
  return format;
}

class IWaveOutData {
 public:
  static constexpr size_t kBlock = 2048;
  virtual ~IWaveOutData() = default;
  // Takes data to play later (the microphone source only).
  virtual void Write(const char* bytes, size_t length) = 0;
  // Fills a kBlock-byte buffer; the number of bytes delivered.
  virtual size_t Read(char* buffer) = 0;
};

}  // namespace zarn::detect
