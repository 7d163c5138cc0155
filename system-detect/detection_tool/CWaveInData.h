#pragma once
// What the microphone heard, waiting to be played back: a list of blocks, at
// most kMaxBlocks of them. A reader that falls behind (or stopped) loses the
// oldest blocks, so memory and the playback delay stay bounded.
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
  // About 4 s at 8000 Hz mono 16 bit; playback normally lags by ten blocks.
  static constexpr size_t kMaxBlocks = 32;

  void Write(const char* bytes, size_t length) override;
  // The oldest block, or kBlock bytes of silence when none waits.
  size_t Read(char* buffer) override;
  // Bytes waiting, and blocks dropped because too many waited.
  size_t PendingBytes();
  size_t DroppedBlocks();

 private:
  std::mutex lock_;
  std::deque<std::vector<char>> chunks_;
  size_t pending_bytes_ = 0;
  size_t dropped_ = 0;
};

}  // namespace zarn::detect
