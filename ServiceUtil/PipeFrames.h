#pragma once
// Records of the "PF" frames exchanged with the host.
//
//   0  "PF"   2 reserved  3 type (0/1 raw bytes, 2 JSON)  4 total length (BE32:
//   bytes after this field)  8 source-name length  9 destination-name length
//   10 data length (BE32)  14 source name, destination name, data, then any
//   extra bytes the total length counts beyond the data.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "ServiceUtil/FrameHeader.h"
#include "ServiceUtil/MemBuffer.h"

namespace zarn {

constexpr size_t kFrameHeaderSize = 14;
constexpr size_t kMaxServiceNameLength = 255;
constexpr uint8_t kFrameRaw0 = 0;
constexpr uint8_t kFrameRaw = 1;
constexpr uint8_t kFrameJson = 2;

// Codes of the host link's error reports besides Windows error codes.
enum PipeReportCode : int {
  kReportNotStarted = 1,
  kReportNotReady = 2,
  kReportNoDestination = 3,
  kReportNoData = 4,  // also: data too long
  kReportNameTooLong = 7,
  kReportBadFrameType = 8,
  kReportBadHeader = 9,
  kReportBadHello = 10,
};

// One received frame. The reader owns one and reuses it for every frame, so a
// callback copies what it keeps.
struct ProtoFrame {
  uint8_t reserved = 0;
  uint8_t type = 0;
  int parse_state = 0;  // 0 header, 1 names, 2 rest
  uint8_t src_length = 0;
  uint8_t dst_length = 0;
  std::string src;
  std::string dst;
  uint32_t data_length = 0;
  uint32_t total_length = 0;
  nlohmann::json json;           // type 2
  const uint8_t* raw = nullptr;  // types 0 and 1: payload bytes, zero-terminated
  CMemBuffer payload_bytes;      // the data followed by one zero byte
};

// One frame waiting to be written; the payload is copied in, so the poster
// keeps nothing alive.
struct OutgoingFrame {
  std::string dst;
  uint8_t type = kFrameJson;
  std::string data;  // type 2: compact JSON text; 0 and 1: raw bytes

  static OutgoingFrame Make(std::string dst, uint8_t type, std::string data);
};

struct HelloInfo {
  std::string name;
  std::string features;  // a JSON value as text
  int32_t pid = 0;
};

}  // namespace zarn
