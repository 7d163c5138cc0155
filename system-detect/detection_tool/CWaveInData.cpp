#include "system-detect/detection_tool/CWaveInData.h"

#include <algorithm>
#include <cstring>

namespace zarn::detect {

void CWaveInData::Write(const char* bytes, size_t length) {
  std::lock_guard<std::mutex> hold(lock_);
  while (chunks_.size() >= kMaxBlocks) {
    pending_bytes_ -= chunks_.front().size();
    chunks_.pop_front();
    ++dropped_;
  }
  chunks_.emplace_back(bytes, bytes + length);
  pending_bytes_ += length;
}

size_t CWaveInData::PendingBytes() {
  std::lock_guard<std::mutex> hold(lock_);
  return pending_bytes_;
}

size_t CWaveInData::DroppedBlocks() {
  std::lock_guard<std::mutex> hold(lock_);
  return dropped_;
}

size_t CWaveInData::Read(char* buffer) {
  std::vector<char> chunk;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!chunks_.empty()) {
      chunk = std::move(chunks_.front());
      chunks_.pop_front();
      pending_bytes_ -= chunk.size();
    }
  }
  if (chunk.empty()) {
    std::memset(buffer, 0, kBlock);
    return kBlock;
  }
  const size_t length = std::min(chunk.size(), kBlock);
  std::memcpy(buffer, chunk.data(), length);
  std::memset(buffer + length, 0, kBlock - length);
  return length;
}

}  // namespace zarn::detect
