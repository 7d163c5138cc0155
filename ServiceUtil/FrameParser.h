#pragma once
// Takes "PF" frames out of the reader's byte ring. Its progress lives in the
// ProtoFrame, so a frame may arrive over any number of reads.
//
// A header without the magic, or whose lengths do not add up (the total length
// smaller than 6 + names + data, or larger than any frame we can hold), is
// reported as kReportBadHeader (9); its 14 bytes are dropped and parsing goes on with the
// bytes behind them. There is no byte-wise search for the next magic.
#include <cstdint>
#include <functional>
#include <string>

#include "ServiceUtil/MemRingBuffer.h"
#include "ServiceUtil/PipeFrames.h"

namespace zarn {

class CFrameParser {
 public:
  using FrameFn = std::function<void(ProtoFrame&)>;
  using ErrorFn = std::function<void(int code, const std::string& reason, const std::string& detail)>;

  // Largest total length accepted; anything above cannot be buffered.
  static constexpr uint32_t kMaxTotalLength = 0x7FFFFFFFu - 64u;
  // JSON nested deeper than this is refused: serialising it again would
  // recurse that deep.
  static constexpr int kMaxJsonDepth = 512;

  // Delivers every frame that is complete in the ring, in order.
  static void Parse(CMemRingBuffer& ring, ProtoFrame& frame, const FrameFn& on_frame, const ErrorFn& on_error);

  // True when the JSON text nests arrays and objects at most `limit` deep.
  static bool NestingWithin(const uint8_t* text, size_t length, int limit);
};

}  // namespace zarn
