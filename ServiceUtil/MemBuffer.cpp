#include "ServiceUtil/MemBuffer.h"

#include <cstdint>
#include <cstring>

namespace zarn {

int64_t RoundUpTo(int64_t n, int64_t g) noexcept {
  int64_t r = (n + g - 1) & ~(g - 1);
  return r > INT32_MAX ? -1 : r;
}

CMemBuffer::CMemBuffer(int alignment) noexcept : block_(alignment) {}

bool CMemBuffer::Reserve(int64_t n) noexcept {
  int64_t cap = RoundUpTo(n, kGranularity);
  if (cap < 0 || !block_.Reallocate(static_cast<int32_t>(cap))) return false;
  capacity_ = static_cast<int32_t>(cap);
  return true;
}

bool CMemBuffer::Resize(int32_t n) noexcept {
  if (n < 0) return false;
  if (n >= capacity_ && !Reserve(n)) return false;
  size_ = n;
  return true;
}

int32_t CMemBuffer::Write(const void* source, int32_t n) noexcept {
  if (position_ < 0 || n < 0) return 0;
  int64_t end = static_cast<int64_t>(position_) + n;
  if (end == 0) return 0;
  if (end > INT32_MAX) return -1;
  if (end > size_) {
    if (end > capacity_ && !Reserve(end)) return -1;
    size_ = static_cast<int32_t>(end);
  }
  if (n > 0) {
    if (source)
      std::memcpy(block_.Data() + position_, source, static_cast<size_t>(n));
    else
      std::memset(block_.Data() + position_, 0, static_cast<size_t>(n));
  }
  position_ = static_cast<int32_t>(end);
  return n;
}

int32_t CMemBuffer::SetPosition(int32_t p) noexcept {
  if (p >= 0 && p <= size_) position_ = p;
  return p;
}

}  // namespace zarn
