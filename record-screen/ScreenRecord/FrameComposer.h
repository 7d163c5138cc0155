#pragma once
// One recorded picture: the captured window's areas stretched onto a clean
// copy of the 1200 x 600 background, then converted to I420.
//
// Threads: set up by the recording task's command path (background, capture
// size) while no composition runs, then used by the composition thread alone.
#include <windows.h>

#include <cstdint>
#include <string>

#include "Records/VideoFrame.h"
#include "Util/WinHandle.h"
#include "record-screen/ScreenRecord/PictureSpec.h"

namespace zarn::recscreen {

class FrameComposer {
 public:
  static constexpr int kWidth = 1200;
  static constexpr int kHeight = 600;
  static constexpr int kBackgroundResource = 120;  // "PNG"

  // The built-in background (from_resource) or a picture file, scaled to 1200 x 600.
  // On failure the previous background stays.
  bool LoadBackground(bool from_resource, const std::string& file);
  bool has_background() const { return background_.valid(); }

  // A bottom-up 32-bit picture of the capture rectangle's size; false for an empty one.
  bool SetCaptureSize(int width, int height);
  uint32_t capture_bytes() const { return capture_bytes_; }
  // Copies a captured picture in; false (nothing copied) when its size differs.
  bool TakeCapture(const uint8_t* pixels, uint32_t size);
  void ReleaseCapture();

  // Paints the areas (kind order) onto a clean background copy and converts the result.
  bool Compose(const PictureMap& pictures, VideoFrame* i420);

  // Crops source to destination's aspect (its top-left corner stays).
  static RECT AspectCrop(const RECT& source, const RECT& destination);
  // Stretches a region of bitmap into target (COLORONCOLOR), or alpha-blends it.
  static void StretchPicture(HBITMAP bitmap, const RECT& destination, const RECT& source, HDC target, bool keep_aspect,
                             bool alpha);

 private:
  UniqueBitmap background_;
  UniqueMemoryDc background_dc_;
  UniqueBitmap picture_;
  UniqueMemoryDc picture_dc_;
  UniqueBitmap capture_;
  void* capture_bits_ = nullptr;
  uint32_t capture_bytes_ = 0;
};

}  // namespace zarn::recscreen
