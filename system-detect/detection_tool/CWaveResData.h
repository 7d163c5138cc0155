#pragma once
// The test sound: a "WAVE" resource of the program, played from its "data"
// chunk round and round.
//
// Threads: the player's thread reads; nothing else touches it.
#include <memory>
#include <string>
#include <vector>

#include "system-detect/detection_tool/IWaveOutData.h"

namespace zarn::detect {

class CWaveResData : public IWaveOutData {
 public:
  // The resource by its number (101: the test sound).
  explicit CWaveResData(int resource);
  // A WAVE file image held in memory (tests).
  explicit CWaveResData(std::vector<char> image);

  void Write(const char*, size_t) override {}
  size_t Read(char* buffer) override;

  // Offset of the samples: just behind the "data" chunk header, or 0.
  static size_t DataStart(const std::vector<char>& image);
  size_t size() const { return image_.size(); }

 private:
  std::vector<char> image_;
  size_t start_ = 0;
  size_t position_ = 0;
};

}  // namespace zarn::detect
