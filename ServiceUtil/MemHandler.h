#pragma once
// One heap block, optionally from the aligned heap (16-byte aligned sample buffers
// of the audio recorder). Not locked: one thread uses an instance at a time.
#include <cstdint>

namespace zarn {

class CMemHandler {
 public:
  // alignment 0: ordinary heap; any other value: aligned heap with that alignment.
  explicit CMemHandler(int alignment = 0) noexcept;
  virtual ~CMemHandler();
  CMemHandler(const CMemHandler&) = delete;
  CMemHandler& operator=(const CMemHandler&) = delete;

  // Grows or shrinks the block, moving it when needed; the first call allocates.
  // On failure the old block and size stay as they were and null is returned.
  uint8_t* Reallocate(int32_t bytes) noexcept;

  uint8_t* Data() const noexcept { return data_; }
  int32_t Size() const noexcept { return size_; }
  int Alignment() const noexcept { return alignment_; }

 private:
  int32_t size_ = 0;
  uint8_t* data_ = nullptr;
  int alignment_ = 0;
};

}  // namespace zarn
