#pragma once
// Assembles "PF" frames from the bytes the screen recorder's pipe client reads.
// Unlike the shared host link's parser, a bad frame start is skipped one byte
// at a time until "PF" comes again with a total length that agrees with the
// header's other lengths.
// Not locked: the pipe reader thread alone feeds it.
#include <cstdint>
#include <functional>
#include <vector>

#include "record-screen/NewClient/ReceivedFrame.h"

namespace zarn::recscreen {

class ResyncFrameReader {
 public:
  using CompleteFn = std::function<void(ReceivedFrame& frame)>;

  // Parses the held bytes plus these; calls on_complete for every complete
  // frame in order (the callee copies what it keeps). Bytes of an unfinished
  // frame stay for the next call.
  void Feed(const uint8_t* bytes, size_t count, const CompleteFn& on_complete);
  // Back to looking for a header, dropping held bytes and the frame under way.
  void Reset();
  // The frame being assembled (its header bytes are what was read so far).
  ReceivedFrame& current() { return frame_; }
  size_t held() const { return held_.size() - used_; }

 private:
  enum class State { kHeader, kNames, kPayload };

  std::vector<uint8_t> held_;
  size_t used_ = 0;  // bytes of held_ already consumed
  State state_ = State::kHeader;
  ReceivedFrame frame_;
};

}  // namespace zarn::recscreen
