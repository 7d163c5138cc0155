#pragma once
// What the microphone heard, waiting to be played back: a list of blocks.
//
// Threads: the capture task thread writes, the player's thread reads; lock_
// guards the list.
#include <deque>
#include <mutex>
#include <vector>

#include "system-detect/detection_tool/IWaveOutData.h"

namespace zarn::detect {

class CWaveInData : public IWaveOutData {
 public:
  void Write(const char* bytes, size_t length) override;
  // The oldest block, or kBlock bytes of silence when none waits.
  size_t Read(char* buffer) override;

 private:
  std::mutex lock_;
  std::deque<std::vector<char>> chunks_;
};

}  // namespace zarn::detect
