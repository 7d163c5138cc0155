#pragma once
// Growable byte buffer with a write position. Storage grows in whole multiples
// of 8192 bytes and never shrinks, so a buffer reused for every frame or sample
// block stops reallocating once it has seen the largest one.
#include <cstdint>

#include "ServiceUtil/MemHandler.h"

namespace zarn {

class CMemBuffer {
 public:
  static constexpr int32_t kGranularity = 8192;

  explicit CMemBuffer(int alignment = 0) noexcept;
  virtual ~CMemBuffer() = default;
  CMemBuffer(const CMemBuffer&) = delete;
  CMemBuffer& operator=(const CMemBuffer&) = delete;

  uint8_t* Data() const noexcept { return block_.Data(); }
  int32_t Size() const noexcept { return size_; }          // bytes in use
  int32_t Position() const noexcept { return position_; }  // write cursor
  int32_t Capacity() const noexcept { return capacity_; }  // bytes reserved

  // Sets the size, growing the storage when n reaches the capacity; the position
  // stays. False (nothing changed) when the storage cannot grow.
  bool Resize(int32_t n) noexcept;
  // Copies n bytes (zeros when source is null) to the position and moves it on,
  // raising the size as needed. Returns n, 0 for nothing to write, -1 when the
  // storage cannot grow.
  int32_t Write(const void* source, int32_t n) noexcept;
  // Takes p when it is not beyond the size; returns p either way.
  int32_t SetPosition(int32_t p) noexcept;

  // The names the audio recorder's sample code uses for the same operations:
  // its "size" is the write position and its "capacity" the size in use.
  uint8_t* GetData() const noexcept { return Data(); }
  int32_t GetSize() const noexcept { return Position(); }
  int32_t GetCapacity() const noexcept { return Size(); }
  void SetSize(int32_t n) noexcept { SetPosition(n); }

 private:
  bool Reserve(int64_t n) noexcept;

  int32_t position_ = 0;
  int32_t size_ = 0;
  int32_t capacity_ = 0;
  CMemHandler block_;
};

// n rounded up to a multiple of the power of two g; -1 when that does not fit 32 bits.
int64_t RoundUpTo(int64_t n, int64_t g) noexcept;

}  // namespace zarn
