/*
 * This code checks that an SDK's I420 planes can be read row by row, then sizes the user's shared
 * buffer for a 24-bit picture and converts the picture into it. The frame's shape and size are set
 * before PutUserFrame because the buffer is made or grown from them.
 */
#include "VideoEngine/Common/I420UserFrame.h"

#include "VideoEngine/BaseVideoEngine.h"
#include "VideoRender/PictureHelpers.h"

namespace zarn {

bool I420PlanesFit(const I420Planes& p) {
  if (!p.y || !p.u || !p.v) return false;
  if (p.width < 1 || p.height < 1 || p.width > kMaxPictureSide || p.height > kMaxPictureSide) return false;
  // Chroma rows cover half the width rounded up: a width of 5 needs U and V strides of at least 3.
  const int chroma_width = (p.width + 1) / 2;
  return p.y_stride >= p.width && p.u_stride >= chroma_width && p.v_stride >= chroma_width;
}

bool PutI420UserFrame(const std::string& user_id, const I420Planes& p, bool flip_rows, VideoFrame* frame) {
  if (!frame || !I420PlanesFit(p)) return false;
  frame->bitsPerPixel = 24;
  frame->width = p.width;
  frame->height = p.height;
  const uint32_t stride = DibStride(p.width, 24);
  frame->size = stride * static_cast<uint32_t>(p.height);
  PutUserFrame(user_id, *frame);
  // PutUserFrame leaves data empty when it could not get a buffer, so nothing is converted.
  if (!frame->data) return false;
  // A negative height makes the conversion write the last picture row first.
  if (!ConvertI420ToRgb(p.y, p.y_stride, p.u, p.u_stride, p.v, p.v_stride, frame->data.get(), p.width, -p.height, 24))
    return false;
  if (flip_rows) FlipImageRows(frame->data.get(), stride, static_cast<uint32_t>(p.height));
  return true;
}

}  // namespace zarn
