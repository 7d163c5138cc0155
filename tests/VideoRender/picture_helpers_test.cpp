#include <gtest/gtest.h>

#include <vector>

#include "VideoRender/PictureHelpers.h"

using zarn::ConvertI420ToRgb;
using zarn::DibStride;
using zarn::FlipImageRows;

TEST(FlipImageRows, TurnsRowsUpsideDown) {
  struct Case {
    const char* name;
    std::vector<uint8_t> in;
    uint32_t row_bytes, rows;
    std::vector<uint8_t> out;
  } cases[] = {
      {"even count", {1, 1, 2, 2, 3, 3, 4, 4}, 2, 4, {4, 4, 3, 3, 2, 2, 1, 1}},
      {"odd count keeps the middle row", {1, 2, 3, 4, 5, 6}, 2, 3, {5, 6, 3, 4, 1, 2}},
      {"one row", {7, 8, 9}, 3, 1, {7, 8, 9}},
      {"zero rows", {1, 2}, 1, 0, {1, 2}},
      {"zero row length", {1, 2}, 0, 2, {1, 2}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    FlipImageRows(c.in.data(), c.row_bytes, c.rows);
    EXPECT_EQ(c.in, c.out);
  }
  FlipImageRows(nullptr, 4, 4);  // must not touch anything
}

TEST(DibStride, PadsRowsToFourBytes) {
  EXPECT_EQ(DibStride(3, 24), 12u);
  EXPECT_EQ(DibStride(4, 24), 12u);
  EXPECT_EQ(DibStride(5, 24), 16u);
  EXPECT_EQ(DibStride(3, 32), 12u);
  EXPECT_EQ(DibStride(0, 24), 0u);
}

namespace {

// A 4 x 2 I420 picture whose top row is black and bottom row white.
struct TwoRowPicture {
  std::vector<uint8_t> y = {16, 16, 16, 16, 235, 235, 235, 235};
  std::vector<uint8_t> u = {128, 128};
  std::vector<uint8_t> v = {128, 128};
};

bool Dark(uint8_t c) { return c < 8; }
bool Bright(uint8_t c) { return c > 247; }

}  // namespace

TEST(ConvertI420ToRgb, WritesDibRowsInEitherDirection) {
  struct Case {
    int bits;
    int height;
    bool first_row_dark;
  } cases[] = {{24, 2, true}, {24, -2, false}, {32, 2, true}, {32, -2, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits, height " << c.height);
    TwoRowPicture p;
    // Width 3 makes the 24-bit rows padded (9 bytes of pixels, stride 12).
    const int width = 3;
    uint32_t stride = DibStride(width, c.bits);
    std::vector<uint8_t> dst(stride * 2, 0x55);
    ASSERT_TRUE(ConvertI420ToRgb(p.y.data(), 4, p.u.data(), 2, p.v.data(), 2, dst.data(), width, c.height, c.bits));
    int bytes_per_pixel = c.bits / 8;
    for (int row = 0; row < 2; ++row) {
      bool dark = (row == 0) == c.first_row_dark;
      for (int x = 0; x < width; ++x) {
        for (int ch = 0; ch < 3; ++ch) {
          uint8_t value = dst[row * stride + x * bytes_per_pixel + ch];
          EXPECT_TRUE(dark ? Dark(value) : Bright(value)) << "row " << row << " x " << x << " = " << int(value);
        }
        if (c.bits == 32) EXPECT_EQ(dst[row * stride + x * 4 + 3], 255);
      }
    }
    if (c.bits == 24) EXPECT_EQ(dst[9], 0x55) << "padding of a row is not pixel data";
  }
}

TEST(ConvertI420ToRgb, RefusesWithoutWriting) {
  TwoRowPicture p;
  std::vector<uint8_t> dst(64, 0x55);
  struct Case {
    const char* name;
    const uint8_t *y, *u, *v;
    uint8_t* out;
    int bits;
  } cases[] = {
      {"16 bits", p.y.data(), p.u.data(), p.v.data(), dst.data(), 16},
      {"no Y plane", nullptr, p.u.data(), p.v.data(), dst.data(), 24},
      {"no V plane", p.y.data(), p.u.data(), nullptr, dst.data(), 32},
      {"no destination", p.y.data(), p.u.data(), p.v.data(), nullptr, 24},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(ConvertI420ToRgb(c.y, 4, c.u, 2, c.v, 2, c.out, 4, 2, c.bits));
  }
  EXPECT_EQ(dst, std::vector<uint8_t>(64, 0x55));
}
