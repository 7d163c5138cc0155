#pragma once
// First-in first-out byte ring that never overwrites unread bytes: it grows
// instead (in steps of 8192 bytes), keeping the byte order. A ring drained as
// fast as it fills neither reallocates nor moves bytes. Not locked.
#include <cstdint>

#include "ServiceUtil/MemHandler.h"

namespace zarn {

class CMemRingBuffer {
 public:
  static constexpr int32_t kGranularity = 8192;

  CMemRingBuffer() noexcept = default;
  CMemRingBuffer(const CMemRingBuffer&) = delete;
  CMemRingBuffer& operator=(const CMemRingBuffer&) = delete;

  // Unread bytes.
  int32_t Available() const noexcept;
  int32_t Used() const noexcept { return Available(); }

  // Appends n bytes (zeros when source is null). Returns n, or -1 when the
  // storage cannot grow (the unread bytes stay as they were).
  int32_t Write(const void* source, int32_t n) noexcept;
  // Removes up to n of the oldest bytes, copying them to target unless it is
  // null. Returns the count removed.
  int32_t Read(void* target, int32_t n) noexcept;

  int32_t RingSize() const noexcept { return ring_size_; }
  int32_t ReservedSize() const noexcept { return reserved_; }

 private:
  bool Reserve(int64_t n) noexcept;
  void Store(int32_t at, const void* source, int32_t n) noexcept;
  void Take(int32_t at, void* target, int32_t n) noexcept;

  CMemHandler block_{0};
  int32_t ring_size_ = 0;  // modulus of the indexes
  int32_t reserved_ = 0;   // bytes allocated
  int32_t write_ = 0;      // both in 0..ring_size_; equal means empty
  int32_t read_ = 0;
};

}  // namespace zarn
