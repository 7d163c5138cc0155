#include "ServiceUtil/MemHandler.h"

#include <malloc.h>

#include <cstdlib>

namespace zarn {

CMemHandler::CMemHandler(int alignment) noexcept : alignment_(alignment) {}

CMemHandler::~CMemHandler() {
  if (!data_) return;
  if (alignment_)
    _aligned_free(data_);
  else
    std::free(data_);
}

uint8_t* CMemHandler::Reallocate(int32_t bytes) noexcept {
  if (bytes < 0) return nullptr;
  // A zero-byte request would free the block in realloc; keep a valid pointer instead.
  size_t n = bytes > 0 ? static_cast<size_t>(bytes) : 1;
  void* p = alignment_ ? _aligned_realloc(data_, n, static_cast<size_t>(alignment_)) : std::realloc(data_, n);
  if (!p) return nullptr;
  data_ = static_cast<uint8_t*>(p);
  size_ = bytes;
  return data_;
}

}  // namespace zarn
