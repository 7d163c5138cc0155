#pragma once
// A source of the speaker player: the test sound, or what the microphone heard.
#include <cstddef>

namespace zarn::detect {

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
