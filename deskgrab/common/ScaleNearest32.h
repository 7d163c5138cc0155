#pragma once
// Nearest-neighbour scaling of 32-bit pictures.
#include <cstddef>
#include <cstdint>

namespace deskgrab {

// A 32-bit picture: `stride` bytes from one row to the next.
struct Image32 {
  uint8_t* pixels;
  size_t stride;
  int width;
  int height;
};

// Scales `src` into `dst` by nearest neighbour in 16.16 fixed point: the
// step is (source size * 65536) / destination size + 1, so a 4 x 4 picture
// shrunk to 2 x 2 samples columns and rows 0 and 2. Does nothing when any
// size is 0. The pictures must not overlap.
void ScaleNearest32(const Image32& dst, const Image32& src);

}  // namespace deskgrab
