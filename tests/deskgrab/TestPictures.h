#pragma once
// Small 32-bit pictures with a distinct value per pixel, so that a pixel
// copied from the wrong place shows.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace deskgrab::test {

// Pixel (x, y) of picture `id`.
inline uint32_t PixelOf(int id, int x, int y) {
  return 0xFF000000u | (static_cast<uint32_t>(id & 0xFF) << 16) | (static_cast<uint32_t>(y & 0xFF) << 8) |
         static_cast<uint32_t>(x & 0xFF);
}

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // rows top first, no gap

  static Picture Make(int id, int w, int h) {
    Picture p{w, h, std::vector<uint32_t>(static_cast<size_t>(w) * h)};
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) p.pixels[static_cast<size_t>(y) * w + x] = PixelOf(id, x, y);
    return p;
  }
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

constexpr uint32_t kSentinel = 0xCDCDCDCDu;
// Surfaces of the fakes have this many pixels of padding at the end of each
// row, holding this value, so that a copy stepping by the width shows.
constexpr int kRowPadding = 8;
constexpr uint32_t kPadding = 0xAB00AB00u;

// An output buffer filled with the sentinel.
inline std::vector<uint8_t> SentinelBuffer(size_t bytes) { return std::vector<uint8_t>(bytes, 0xCD); }

inline uint32_t PixelIn(const std::vector<uint8_t>& buf, int width, int x, int y) {
  uint32_t v;
  std::memcpy(&v, buf.data() + (static_cast<size_t>(y) * width + x) * 4, 4);
  return v;
}

inline bool AllSentinel(const std::vector<uint8_t>& buf) {
  for (uint8_t b : buf)
    if (b != 0xCD) return false;
  return true;
}

// Where the front of `buf` differs from a width x height picture (rows top
// first, no gap) whose pixel (x, y) is want(x, y), or where a byte after it
// no longer holds the sentinel. Empty when all match.
template <typename Want>
std::string PictureMismatch(const std::vector<uint8_t>& buf, int width, int height, Want want) {
  const size_t bytes = static_cast<size_t>(width) * height * 4;
  if (buf.size() < bytes) return "buffer of " + std::to_string(buf.size()) + " bytes";
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (PixelIn(buf, width, x, y) != want(x, y)) return "pixel " + std::to_string(x) + "," + std::to_string(y);
  for (size_t i = bytes; i < buf.size(); ++i)
    if (buf[i] != 0xCD) return "byte " + std::to_string(i) + " after the picture was written";
  return "";
}

}  // namespace deskgrab::test
