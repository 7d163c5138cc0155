/*
 * Loads one status picture from the program's PNG resources as 24-bit rows when it is constructed.
 * A failed read is logged and leaves the picture empty with zero width and height.
 */
#include "VideoRender/StatusPicture.h"

#include "Util/LogLine.h"
#include "VideoRender/PictureHelpers.h"

namespace zarn {

StatusPicture::StatusPicture(int id) : id_(id) {
  uint32_t capacity = 0;
  if (!ReadPngResourcePixels("PNG", id, &width_, &height_, pixels_, &capacity, 24, true)) {
    ZARN_LOG(LogLevel::Error) << "status picture " << id << " not readable";
    pixels_.reset();
    width_ = height_ = 0;
  }
}

}  // namespace zarn
