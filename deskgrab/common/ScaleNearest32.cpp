#include "deskgrab/common/ScaleNearest32.h"

#include <emmintrin.h>

#include <vector>

namespace deskgrab {

namespace {

// Source index of each destination position. The "+ 1" of the step can carry
// the last positions of a large enlargement past the source, so indices are
// clamped to the last source pixel.
void StepIndices(int src_size, int dst_size, std::vector<uint32_t>* out) {
  uint64_t step = (static_cast<uint64_t>(src_size) << 16) / static_cast<uint64_t>(dst_size) + 1;
  uint64_t pos = 0;
  uint32_t last = static_cast<uint32_t>(src_size - 1);
  out->resize(static_cast<size_t>(dst_size));
  for (int i = 0; i < dst_size; ++i) {
    uint64_t idx = pos >> 16;
    (*out)[static_cast<size_t>(i)] = idx > last ? last : static_cast<uint32_t>(idx);
    pos += step;
  }
}

}  // namespace

// Streaming stores keep a frame-sized destination from flushing the cache.
__attribute__((target("sse2"))) void ScaleNearest32(const Image32& dst, const Image32& src) {
  if (dst.width <= 0 || dst.height <= 0 || src.width <= 0 || src.height <= 0) return;
  if (!dst.pixels || !src.pixels) return;

  std::vector<uint32_t> columns;
  StepIndices(src.width, dst.width, &columns);
  uint64_t vstep = (static_cast<uint64_t>(src.height) << 16) / static_cast<uint64_t>(dst.height) + 1;
  uint64_t vpos = 0;
  const uint64_t last_row = static_cast<uint64_t>(src.height - 1);
  const int quads = dst.width / 4;
  const uint32_t* col = columns.data();

  for (int y = 0; y < dst.height; ++y) {
    uint64_t sy = vpos >> 16;
    if (sy > last_row) sy = last_row;
    const int32_t* s = reinterpret_cast<const int32_t*>(src.pixels + sy * src.stride);
    int32_t* d = reinterpret_cast<int32_t*>(dst.pixels + static_cast<size_t>(y) * dst.stride);
    int x = 0;
    for (int q = 0; q < quads; ++q, x += 4) {
      _mm_stream_si32(d + x, s[col[x]]);
      _mm_stream_si32(d + x + 1, s[col[x + 1]]);
      _mm_stream_si32(d + x + 2, s[col[x + 2]]);
      _mm_stream_si32(d + x + 3, s[col[x + 3]]);
    }
    for (; x < dst.width; ++x) d[x] = s[col[x]];
    vpos += vstep;
  }
  _mm_sfence();
}

}  // namespace deskgrab
