#include "deskgrab/dxgi/ScaledCopier.h"

#include "deskgrab/common/Geometry.h"
#include "deskgrab/common/ScaleNearest32.h"

namespace deskgrab {

bool ScaledCopier::Copy(const uint8_t* pixels, size_t pitch, const RECT& source, const RECT& destination,
                        const OutputPicture& output) {
  int sw = RectWidth(source), sh = RectHeight(source);
  int dw = RectWidth(destination), dh = RectHeight(destination);
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return false;
  size_t bytes = static_cast<size_t>(dw) * static_cast<size_t>(dh) * 4;
  if (scaled_.size() < bytes) scaled_.resize(bytes);

  // The mapped picture is ordinary memory: scale straight from it.
  Image32 src{
      const_cast<uint8_t*>(pixels) + static_cast<size_t>(source.top) * pitch + static_cast<size_t>(source.left) * 4,
      pitch, sw, sh};
  Image32 dst{scaled_.data(), static_cast<size_t>(dw) * 4, dw, dh};
  ScaleNearest32(dst, src);
  return output.CopyRows(destination, scaled_.data(), static_cast<size_t>(dw) * 4);
}

}  // namespace deskgrab
