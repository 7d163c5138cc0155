#pragma once
// The 14-byte header of a "PF" frame, read and written in one place for every
// client and parser of the host's pipe.
//
//   0 'P'  1 'F'  2 reserved (0 from senders)  3 type  4 total length (BE32:
//   6 + names + data)  8 source-name length  9 destination-name length
//   10 data length (BE32)
#include <cstddef>
#include <cstdint>

namespace zarn {

constexpr size_t kFrameHeaderBytes = 14;
// Bytes the total length counts besides the two names and the data.
constexpr uint32_t kFrameLengthOverhead = 6;

struct FrameHeader {
  uint8_t reserved = 0;
  uint8_t type = 0;
  uint32_t total_length = 0;
  uint8_t src_length = 0;
  uint8_t dst_length = 0;
  uint32_t data_length = 0;
};

// True when the first two bytes are "PF".
bool HasFrameMagic(const uint8_t* bytes);
// Decodes the fields of 14 header bytes (the magic is not checked).
FrameHeader ReadFrameHeader(const uint8_t* bytes);
// Writes a sender's header (reserved byte 0). Names must be below 256 bytes.
void WriteFrameHeader(uint8_t* out, uint8_t type, size_t src_length, size_t dst_length, uint32_t data_length);

}  // namespace zarn
