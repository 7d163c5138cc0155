/*
 * Stores queued bytes in one heap block as a circular run that starts at head_ and is used_ bytes
 * long. Write appends after the tail and wraps to the front, Read consumes from head_, and Grow
 * copies into a larger block whenever a write would not fit.
 */
#include "audio-recorder/AudioCapture/CMemRing.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace zarn::audio {
namespace {
constexpr size_t kBlock = 8192;
}

CMemRing::~CMemRing() { std::free(data_); }

bool CMemRing::Grow(size_t need) {
  if (need <= capacity_) return true;
  size_t want = (need + kBlock - 1) / kBlock * kBlock;
  auto* p = static_cast<uint8_t*>(std::malloc(want));
  if (!p) return false;
  // Unwrap into the new block so the content starts at 0.
  size_t first = std::min(used_, capacity_ - head_);
  if (used_) {
    std::memcpy(p, data_ + head_, first);
    std::memcpy(p + first, data_, used_ - first);
  }
  std::free(data_);
  data_ = p;
  capacity_ = want;
  head_ = 0;
  return true;
}

int CMemRing::Write(const void* data, size_t n) {
  if (n == 0) return 0;
  if (!Grow(used_ + n)) return -1;
  size_t tail = (head_ + used_) % capacity_;
  size_t first = std::min(n, capacity_ - tail);
  const auto* src = static_cast<const uint8_t*>(data);
  if (src) {
    std::memcpy(data_ + tail, src, first);
    std::memcpy(data_, src + first, n - first);
  } else {
    std::memset(data_ + tail, 0, first);
    std::memset(data_, 0, n - first);
  }
  used_ += n;
  return static_cast<int>(n);
}

size_t CMemRing::Read(void* dst, size_t n) {
  n = std::min(n, used_);
  if (n == 0) return 0;
  size_t first = std::min(n, capacity_ - head_);
  if (dst) {
    auto* out = static_cast<uint8_t*>(dst);
    std::memcpy(out, data_ + head_, first);
    std::memcpy(out + first, data_, n - first);
  }
  head_ = (head_ + n) % capacity_;
  used_ -= n;
  // Resetting an empty ring to 0 keeps the next writes in one unwrapped run.
  if (used_ == 0) head_ = 0;
  return n;
}

}  // namespace zarn::audio
