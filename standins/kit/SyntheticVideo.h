#pragma once
// Pictures a stand-in SDK sends: each user a colour of his own (by tag), a
// white bar that moves 4 pixels a picture, and a stamp in the top left corner:
// two rows of 16 blocks of 8 x 8 pixels, the first the picture number, the
// second the user's tag (low bit first, white = 1, black = 0). A screenshot
// shows who is where; a test reads the stamp back from the decoded pixels.
//
// Threads: none of its own; an image belongs to its caller.
#include <cstdint>
#include <vector>

namespace zarn::standin {

// One I420 picture with planes of its own.
struct I420Image {
  I420Image() = default;
  I420Image(int width, int height);
  int width = 0;
  int height = 0;
  int y_stride = 0;
  int uv_stride = 0;
  std::vector<uint8_t> y, u, v;
};

struct PictureStamp {
  uint16_t tag = 0;
  uint16_t frame = 0;
};

class SyntheticVideo {
 public:
  static constexpr int kBlock = 8;
  static constexpr int kBits = 16;
  // Smallest picture that carries a stamp.
  static constexpr int kStampWidth = kBlock * kBits;
  static constexpr int kStampHeight = kBlock * 2;

  // Paints picture number frame of the user with that tag.
  static void Paint(I420Image& image, uint16_t tag, uint32_t frame);
  // Turns the picture upside down (how a stand-in sends a picture marked as rotated by 180).
  static void FlipRows(I420Image& image);
  // The user's colour as 8-bit R, G, B.
  static void UserColour(uint16_t tag, uint8_t rgb[3]);
  // Reads the stamp from 24-bit B,G,R rows (bottom_up: the first row in memory
  // is the picture's bottom row, as in a Windows DIB). False when the picture
  // is too small or the blocks are not clearly black or white.
  static bool ReadStamp(const uint8_t* pixels, int width, int height, int stride, bool bottom_up, PictureStamp* stamp);
};

}  // namespace zarn::standin
