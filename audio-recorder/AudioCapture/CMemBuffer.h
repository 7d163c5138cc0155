#pragma once
// Growable byte buffer that is reused and never shrinks. Storage grows in
// 8192-byte blocks, optionally 16-byte aligned. Not locked.
#include <cstddef>
#include <cstdint>

namespace zarn::audio {

class CMemBuffer {
 public:
  explicit CMemBuffer(bool aligned = false) : aligned_(aligned) {}
  ~CMemBuffer();
  CMemBuffer(const CMemBuffer&) = delete;
  CMemBuffer& operator=(const CMemBuffer&) = delete;

  // Appends n bytes at the write position (zeros when data is null); n, or -1
  // when the storage cannot grow (nothing changes then).
  int Write(const void* data, size_t n);
  // Moves the write position to n when n does not exceed the logical size.
  void SetSize(size_t n);
  // Sets the logical size, growing the storage; the write position stays.
  bool Resize(size_t n);
  size_t GetSize() const { return position_; }
  size_t GetCapacity() const { return size_; }
  uint8_t* GetData() const { return data_; }

 private:
  bool Reserve(size_t n);

  bool aligned_;
  uint8_t* data_ = nullptr;
  size_t allocated_ = 0;
  size_t size_ = 0;
  size_t position_ = 0;
};

}  // namespace zarn::audio
