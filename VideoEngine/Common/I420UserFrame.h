#pragma once
// The picture path the engines share: an I420 picture from an SDK into the
// user's reusable 24-bit buffer (PutUserFrame), rows bottom-up as a Windows
// DIB, ready for IVideoEngineCallback::OnVideoFrame.
//
// Threads: any (the SDKs' media threads); the picture cache locks itself.
#include <cstdint>
#include <string>

#include "Records/VideoFrame.h"

namespace zarn {

struct I420Planes {
  const uint8_t* y = nullptr;
  const uint8_t* u = nullptr;
  const uint8_t* v = nullptr;
  int y_stride = 0;
  int u_stride = 0;
  int v_stride = 0;
  int width = 0;
  int height = 0;
};

// The largest picture side the engines take.
constexpr int kMaxPictureSide = 8192;

// True when the planes can be read as a width x height picture without reading
// past a row: all three set, sides from 1 to kMaxPictureSide, the Y stride at
// least the width and the U and V strides at least half of it (rounded up).
bool I420PlanesFit(const I420Planes& planes);

// Writes the picture into the user's buffer as 24-bit rows, bottom-up; with
// flip_rows the rows are turned once more. frame gets the buffer, the size and
// the shape. False, nothing written, when the planes do not fit or no buffer
// could be had.
bool PutI420UserFrame(const std::string& user_id, const I420Planes& planes, bool flip_rows, VideoFrame* frame);

}  // namespace zarn
