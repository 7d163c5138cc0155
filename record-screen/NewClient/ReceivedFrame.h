#pragma once
// One "PF" frame as the screen recorder's pipe client receives it. Copies share
// the payload buffer, so a frame handed to another thread costs no byte copy.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "ServiceUtil/FrameHeader.h"
#include "ServiceUtil/MemBuffer.h"

namespace zarn::recscreen {

// Frame kinds (header byte 3) this program sends and reads.
constexpr uint8_t kKindHello = 0;
constexpr uint8_t kKindRaw = 1;
constexpr uint8_t kKindJson = 2;
// Made by the reader itself when the pipe is lost for good.
constexpr uint8_t kKindLinkLost = 3;

struct ReceivedFrame {
  uint8_t header[kFrameHeaderBytes] = {};  // wire order
  uint32_t payload_length = 0;             // from bytes 10 to 13
  std::string src;
  std::string dst;
  std::shared_ptr<CMemBuffer> payload;  // holds payload_length bytes once complete

  uint8_t kind() const { return header[3]; }
  uint8_t version() const { return header[2]; }
  // The payload as text (empty when there is none).
  std::string PayloadText() const {
    if (!payload || payload->Size() <= 0) return std::string();
    return std::string(reinterpret_cast<const char*>(payload->Data()), static_cast<size_t>(payload->Size()));
  }
  void Clear() {
    std::memset(header, 0, sizeof(header));
    payload_length = 0;
    src.clear();
    dst.clear();
    payload.reset();
  }
};

}  // namespace zarn::recscreen
