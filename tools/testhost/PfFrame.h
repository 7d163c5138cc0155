#pragma once
// "PF" frames as the host writes and reads them: an independent codec for the
// test host and test workers, so the workers' own parser is checked against it.
//
//   0  "PF"   2 reserved  3 type  4 total length (BE32, bytes after this field)
//   8  source-name length  9 destination-name length  10 data length (BE32)
//   14 source name, destination name, data, then total - 6 - names - data extra bytes
#include <cstdint>
#include <string>
#include <vector>

namespace zarn::testhost {

struct PfFrame {
  uint8_t reserved = 0;
  uint8_t type = 2;  // 0/1 raw bytes, 2 JSON text
  std::string src;
  std::string dst;
  std::string data;
  std::string extra;  // bytes counted by the total length beyond the data
};

// Encodes a well-formed frame (names longer than 255 bytes are the caller's fault).
std::string EncodePfFrame(const PfFrame& f);

// Encodes a frame with a forced total length, for malformed-frame tests.
std::string EncodePfFrameWithTotal(const PfFrame& f, uint32_t total_length);

// Incremental decoder: feed bytes as they arrive, take complete frames.
class PfDecoder {
 public:
  struct Result {
    PfFrame frame;
    std::string raw;  // the frame's bytes as received
  };
  void Feed(const char* data, size_t len);
  // Next complete frame; false when none is complete yet.
  bool Next(Result* out);
  // Bytes that could not be framed (bad magic or inconsistent lengths); cleared on read.
  std::string TakeError();
  size_t Pending() const { return buf_.size() - pos_; }

 private:
  std::string buf_;
  size_t pos_ = 0;
  std::string error_;
};

std::string ToHex(const std::string& bytes);
bool FromHex(const std::string& hex, std::string* out);

}  // namespace zarn::testhost
