#pragma once
// First-in first-out byte ring that grows in 8192-byte blocks and keeps the
// byte order. Not locked.
#include <cstddef>
#include <cstdint>

namespace zarn::audio {

class CMemRing {
 public:
  CMemRing() = default;
  ~CMemRing();
  CMemRing(const CMemRing&) = delete;
  CMemRing& operator=(const CMemRing&) = delete;

  // Appends n bytes (zeros when data is null); n, or -1 when the ring cannot grow.
  int Write(const void* data, size_t n);
  // Removes up to n of the oldest bytes, copying them to dst when given; the count removed.
  size_t Read(void* dst, size_t n);
  size_t Used() const { return used_; }
  void Clear() { head_ = used_ = 0; }

 private:
  bool Grow(size_t need);

  uint8_t* data_ = nullptr;
  size_t capacity_ = 0;
  size_t head_ = 0;
  size_t used_ = 0;
};

}  // namespace zarn::audio
