/*
 * Encodes "PF" frames and decodes them from a byte stream that may arrive in pieces. Encoding
 * writes the 14-byte header, then the source name, destination name, data and extra bytes. The
 * decoder appends fed bytes to buf_, and Next reads forward from pos_, returning one frame per
 * call. Bytes it cannot frame collect in error_ until TakeError hands them out. Feed, Next and
 * TakeError share buf_, pos_ and error_ and take no lock.
 */
#include "tools/testhost/PfFrame.h"

namespace zarn::testhost {
namespace {

// Writes the most significant byte first.
void PutBe32(std::string& s, uint32_t v) {
  s.push_back(static_cast<char>(v >> 24));
  s.push_back(static_cast<char>(v >> 16));
  s.push_back(static_cast<char>(v >> 8));
  s.push_back(static_cast<char>(v));
}

uint32_t GetBe32(const std::string& s, size_t at) {
  // Each byte goes through unsigned char, so values above 127 do not sign-extend into the high
  // bits.
  auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(s[at + i])); };
  return (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
}

}  // namespace

// The total length is written as given and never checked against the contents. Name lengths are
// cut to one byte by the cast.
std::string EncodePfFrameWithTotal(const PfFrame& f, uint32_t total_length) {
  std::string s;
  s.reserve(14 + f.src.size() + f.dst.size() + f.data.size() + f.extra.size());
  s += "PF";
  s.push_back(static_cast<char>(f.reserved));
  s.push_back(static_cast<char>(f.type));
  PutBe32(s, total_length);
  s.push_back(static_cast<char>(f.src.size()));
  s.push_back(static_cast<char>(f.dst.size()));
  PutBe32(s, static_cast<uint32_t>(f.data.size()));
  s += f.src;
  s += f.dst;
  s += f.data;
  s += f.extra;
  return s;
}

// The total counts the six header bytes after the total field plus the whole payload. For example,
// src "a", an empty dst and data "{}" give 6+1+0+2 = 9, which makes a 17-byte frame.
std::string EncodePfFrame(const PfFrame& f) {
  return EncodePfFrameWithTotal(
      f, static_cast<uint32_t>(6 + f.src.size() + f.dst.size() + f.data.size() + f.extra.size()));
}

void PfDecoder::Feed(const char* data, size_t len) {
  // The buffer is compacted only when every byte has been consumed, so a partial frame stays in
  // place and pos_ stays valid.
  if (pos_ > 0 && pos_ == buf_.size()) {
    buf_.clear();
    pos_ = 0;
  }
  buf_.append(data, len);
}

bool PfDecoder::Next(Result* out) {
  // The header is fourteen bytes, so with fewer bytes nothing can be judged yet.
  while (Pending() >= 14) {
    if (buf_.compare(pos_, 2, "PF") != 0) {
      // Resynchronise on the next magic; report what was skipped.
      size_t next = buf_.find("PF", pos_ + 1);
      // With no later magic, the last byte is kept, since it may be the "P" of a magic split
      // across reads. For example, "xxP" skips "xx" and waits for more.
      size_t end = next == std::string::npos ? buf_.size() - 1 : next;
      error_.append(buf_, pos_, end - pos_);
      pos_ = end;
      continue;
    }
    uint32_t total = GetBe32(buf_, pos_ + 4);
    size_t src_len = static_cast<unsigned char>(buf_[pos_ + 8]);
    size_t dst_len = static_cast<unsigned char>(buf_[pos_ + 9]);
    uint32_t data_len = GetBe32(buf_, pos_ + 10);
    // Computed in 64 bits, so a data length near 2^32 cannot wrap around and pass the check.
    uint64_t needed = 6ull + src_len + dst_len + data_len;
    // A total too small for its own names and data makes the header unusable. All 14 header bytes
    // go to the error, and scanning resumes after them.
    if (total < needed) {
      error_.append(buf_, pos_, 14);
      pos_ += 14;
      continue;
    }
    // A whole frame is 8 bytes plus total. If it has not all arrived, nothing is consumed, and a
    // later Feed followed by Next tries again.
    if (Pending() < 8ull + total) return false;
    PfFrame f;
    f.reserved = static_cast<uint8_t>(buf_[pos_ + 2]);
    f.type = static_cast<uint8_t>(buf_[pos_ + 3]);
    size_t at = pos_ + 14;
    f.src = buf_.substr(at, src_len);
    at += src_len;
    f.dst = buf_.substr(at, dst_len);
    at += dst_len;
    f.data = buf_.substr(at, data_len);
    at += data_len;
    // Whatever total counts beyond the names and data is kept as extra.
    f.extra = buf_.substr(at, total - needed);
    out->raw = buf_.substr(pos_, 8 + static_cast<size_t>(total));
    out->frame = std::move(f);
    pos_ += 8 + static_cast<size_t>(total);
    return true;
  }
  return false;
}

// Swapping empties error_, so each skipped byte is reported once.
std::string PfDecoder::TakeError() {
  std::string e;
  e.swap(error_);
  return e;
}

std::string ToHex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  s.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    s.push_back(digits[c >> 4]);
    s.push_back(digits[c & 15]);
  }
  return s;
}

// Spaces are ignored anywhere. A non-hex character or an odd number of digits returns false and
// leaves out untouched; for example, "0a 1B" gives the bytes 0x0a and 0x1b.
bool FromHex(const std::string& hex, std::string* out) {
  auto val = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string s;
  int hi = -1;
  for (char c : hex) {
    if (c == ' ') continue;
    int v = val(c);
    if (v < 0) return false;
    if (hi < 0) {
      hi = v;
    } else {
      s.push_back(static_cast<char>(hi * 16 + v));
      hi = -1;
    }
  }
  if (hi >= 0) return false;
  *out = std::move(s);
  return true;
}

}  // namespace zarn::testhost
