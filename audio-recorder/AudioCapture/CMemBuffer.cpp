/*
 * Keeps one heap block that only grows, with a logical size (size_) and a write position
 * (position_) inside it. Write appends at the position and raises the size; SetSize and Resize
 * move them without freeing storage.
 */
#include "audio-recorder/AudioCapture/CMemBuffer.h"

#include <malloc.h>

#include <cstdlib>
#include <cstring>

namespace zarn::audio {
namespace {
constexpr size_t kBlock = 8192;
}

CMemBuffer::~CMemBuffer() {
  if (!data_) return;
  if (aligned_) _aligned_free(data_);
  else std::free(data_);
}

bool CMemBuffer::Reserve(size_t n) {
  if (n <= allocated_) return true;
  // Rounds up to whole 8192-byte blocks: asking for 10000 bytes allocates 16384.
  size_t want = (n + kBlock - 1) / kBlock * kBlock;
  void* p = aligned_ ? _aligned_realloc(data_, want, 16) : std::realloc(data_, want);
  if (!p) return false;
  data_ = static_cast<uint8_t*>(p);
  allocated_ = want;
  return true;
}

int CMemBuffer::Write(const void* data, size_t n) {
  if (!Reserve(position_ + n)) return -1;
  if (n) {
    if (data) std::memcpy(data_ + position_, data, n);
    else std::memset(data_ + position_, 0, n);
  }
  position_ += n;
  if (position_ > size_) size_ = position_;
  return static_cast<int>(n);
}

void CMemBuffer::SetSize(size_t n) {
  if (n <= size_) position_ = n;
}

bool CMemBuffer::Resize(size_t n) {
  if (!Reserve(n)) return false;
  size_ = n;
  if (position_ > size_) position_ = size_;
  return true;
}

}  // namespace zarn::audio
