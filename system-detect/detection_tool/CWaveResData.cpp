#include "system-detect/detection_tool/CWaveResData.h"

#include <windows.h>

#include <cstring>

namespace zarn::detect {
namespace {

constexpr size_t kHeaderSize = 44;
constexpr size_t kFirstChunk = 36;

uint32_t Le32(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

}  // namespace

CWaveResData::CWaveResData(int resource) {
  HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(resource), "WAVE");
  HGLOBAL loaded = found ? LoadResource(nullptr, found) : nullptr;
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  if (bytes) {
    const char* begin = static_cast<const char*>(bytes);
    image_.assign(begin, begin + SizeofResource(nullptr, found));
  }
  start_ = position_ = DataStart(image_);
}

CWaveResData::CWaveResData(std::vector<char> image) : image_(std::move(image)) {
  start_ = position_ = DataStart(image_);
}

size_t CWaveResData::DataStart(const std::vector<char>& image) {
  if (image.size() < kHeaderSize) return 0;
  size_t at = kFirstChunk;
  while (at + 8 <= image.size()) {
    const uint32_t size = Le32(image.data() + at + 4);
    if (_strnicmp(image.data() + at, "data", 4) == 0) return at + 8;
    // Chunks are padded to an even size.
    at += 8 + size + (size & 1);
  }
  return 0;
}

size_t CWaveResData::Read(char* buffer) {
  size_t copied = 0;
  if (position_ < image_.size()) {
    copied = std::min(kBlock, image_.size() - position_);
    std::memcpy(buffer, image_.data() + position_, copied);
  }
  std::memset(buffer + copied, 0, kBlock - copied);
  position_ += kBlock;
  if (position_ >= image_.size()) position_ = start_;
  return copied;
}

}  // namespace zarn::detect
