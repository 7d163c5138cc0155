#pragma once
// Copies a block of a mapped desktop picture into the output at another size
// (nearest neighbour). Keeps its work buffer between calls, grown on demand
// and never shrunk, so a steady capture allocates nothing per frame.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "deskgrab/common/OutputPicture.h"

namespace deskgrab {

class ScaledCopier {
 public:
  // Scales the `source` block of a picture (`pitch` bytes per row) to the
  // size of `destination` and writes it there. False when nothing landed.
  bool Copy(const uint8_t* pixels, size_t pitch, const RECT& source, const RECT& destination,
            const OutputPicture& output);

 private:
  std::vector<uint8_t> scaled_;
};

}  // namespace deskgrab
