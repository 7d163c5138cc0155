#include "ServiceUtil/MemRingBuffer.h"

#include <algorithm>
#include <cstring>

#include "ServiceUtil/MemBuffer.h"

namespace zarn {

int32_t CMemRingBuffer::Available() const noexcept {
  return write_ >= read_ ? write_ - read_ : write_ + ring_size_ - read_;
}

bool CMemRingBuffer::Reserve(int64_t n) noexcept {
  int64_t cap = RoundUpTo(n, kGranularity);
  if (cap < 0 || !block_.Reallocate(static_cast<int32_t>(cap))) return false;
  reserved_ = static_cast<int32_t>(cap);
  return true;
}

// Copies n bytes into the ring from index `at` on, wrapping at the ring size.
void CMemRingBuffer::Store(int32_t at, const void* source, int32_t n) noexcept {
  if (at >= ring_size_) at -= ring_size_;
  int32_t first = std::min(n, ring_size_ - at);
  uint8_t* d = block_.Data();
  const uint8_t* s = static_cast<const uint8_t*>(source);
  if (s) {
    std::memcpy(d + at, s, static_cast<size_t>(first));
    std::memcpy(d, s + first, static_cast<size_t>(n - first));
  } else {
    std::memset(d + at, 0, static_cast<size_t>(first));
    std::memset(d, 0, static_cast<size_t>(n - first));
  }
}

void CMemRingBuffer::Take(int32_t at, void* target, int32_t n) noexcept {
  if (target && n > 0) std::memcpy(target, block_.Data() + at, static_cast<size_t>(n));
}

int32_t CMemRingBuffer::Write(const void* source, int32_t n) noexcept {
  if (n < 0) return -1;
  if (n == 0) return 0;
  if (write_ >= read_) {
    int64_t free_room = static_cast<int64_t>(ring_size_) - (write_ - read_);
    if (n >= free_room) {
      // Never let the ring become exactly full: equal indexes mean empty.
      int64_t end = static_cast<int64_t>(write_) + n;
      if (end > reserved_ && !Reserve(end)) return -1;
      if (ring_size_ < end) ring_size_ = static_cast<int32_t>(end);
    }
    Store(write_, source, n);
    int64_t w = static_cast<int64_t>(write_) + n;
    write_ = static_cast<int32_t>(w > ring_size_ ? w - ring_size_ : w);
    return n;
  }
  // Wrapped: the free room lies between the write and the read index.
  if (static_cast<int64_t>(write_) + n >= read_) {
    int64_t extra = static_cast<int64_t>(write_) + n - read_ + kGranularity;
    int64_t new_size = ring_size_ + extra;
    if (new_size > reserved_ && !Reserve(new_size)) return -1;
    uint8_t* d = block_.Data();
    std::memmove(d + read_ + extra, d + read_, static_cast<size_t>(ring_size_ - read_));
    read_ = static_cast<int32_t>(read_ + extra);
    ring_size_ = static_cast<int32_t>(new_size);
  }
  Store(write_, source, n);
  write_ += n;
  return n;
}

int32_t CMemRingBuffer::Read(void* target, int32_t n) noexcept {
  if (n <= 0) return 0;
  int32_t take = std::min(n, Available());
  uint8_t* t = static_cast<uint8_t*>(target);
  if (write_ >= read_) {
    Take(read_, t, take);
    read_ += take;
    return take;
  }
  int32_t first = std::min(take, ring_size_ - read_);
  Take(read_, t, first);
  read_ += first;
  if (read_ >= ring_size_) read_ = 0;
  int32_t rest = take - first;
  if (rest > 0) {
    Take(read_, t ? t + first : nullptr, rest);
    read_ += rest;
  }
  return take;
}

}  // namespace zarn
