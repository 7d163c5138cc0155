/*
 * Encodes and decodes the fixed 14-byte pipe frame header, with both 32-bit lengths in big-endian
 * byte order. ReadFrameHeader checks neither the magic nor the lengths; FrameParser tests
 * HasFrameMagic first and validates the lengths itself.
 */
#include "ServiceUtil/FrameHeader.h"

namespace zarn {
namespace {

// Most significant byte first: bytes 00 00 01 02 give 258.
uint32_t BigEndian32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

void PutBigEndian32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

}  // namespace

bool HasFrameMagic(const uint8_t* bytes) { return bytes[0] == 'P' && bytes[1] == 'F'; }

FrameHeader ReadFrameHeader(const uint8_t* h) {
  FrameHeader f;
  f.reserved = h[2];
  f.type = h[3];
  f.total_length = BigEndian32(h + 4);
  f.src_length = h[8];
  f.dst_length = h[9];
  f.data_length = BigEndian32(h + 10);
  return f;
}

void WriteFrameHeader(uint8_t* out, uint8_t type, size_t src_length, size_t dst_length, uint32_t data_length) {
  out[0] = 'P';
  out[1] = 'F';
  out[2] = 0;
  out[3] = type;
  // Total = 6 + names + data; names of 3 and 4 bytes with 100 data bytes give 113. A sum beyond 32
  // bits wraps.
  PutBigEndian32(out + 4, static_cast<uint32_t>(kFrameLengthOverhead + src_length + dst_length) + data_length);
  // Only the low byte of each name length is kept, which is why names must stay below 256 bytes.
  out[8] = static_cast<uint8_t>(src_length);
  out[9] = static_cast<uint8_t>(dst_length);
  PutBigEndian32(out + 10, data_length);
}

}  // namespace zarn
