#include "standins/kit/SyntheticVideo.h"

#include <algorithm>
#include <cstring>

namespace zarn::standin {
namespace {

constexpr uint8_t kPalette[8][3] = {
    {230, 60, 60},  {60, 180, 75},  {0, 130, 200},  {245, 130, 48},
    {145, 30, 180}, {70, 200, 200}, {240, 50, 230}, {160, 200, 40},
};
constexpr uint8_t kBlack = 16;
constexpr uint8_t kWhite = 235;
constexpr uint8_t kNeutral = 128;

uint8_t Clamp(double v) { return static_cast<uint8_t>(std::min(255.0, std::max(0.0, v + 0.5))); }

// BT.601 studio range, what the usual I420-to-RGB conversions expect.
void RgbToYuv(const uint8_t rgb[3], uint8_t* y, uint8_t* u, uint8_t* v) {
  double r = rgb[0], g = rgb[1], b = rgb[2];
  *y = Clamp(16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255);
  *u = Clamp(128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255);
  *v = Clamp(128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255);
}

void FillRect(I420Image& image, int x0, int y0, int w, int h, uint8_t y, uint8_t u, uint8_t v) {
  int x1 = std::min(image.width, x0 + w), y1 = std::min(image.height, y0 + h);
  x0 = std::max(0, x0);
  y0 = std::max(0, y0);
  if (x0 >= x1 || y0 >= y1) return;
  for (int row = y0; row < y1; ++row) memset(&image.y[row * image.y_stride + x0], y, x1 - x0);
  for (int row = y0 / 2; row < (y1 + 1) / 2; ++row) {
    memset(&image.u[row * image.uv_stride + x0 / 2], u, (x1 + 1) / 2 - x0 / 2);
    memset(&image.v[row * image.uv_stride + x0 / 2], v, (x1 + 1) / 2 - x0 / 2);
  }
}

void FlipPlane(std::vector<uint8_t>& plane, int stride, int rows) {
  std::vector<uint8_t> line(static_cast<size_t>(stride));
  for (int i = 0; i < rows / 2; ++i) {
    uint8_t* a = &plane[static_cast<size_t>(i) * stride];
    uint8_t* b = &plane[static_cast<size_t>(rows - 1 - i) * stride];
    memcpy(line.data(), a, stride);
    memcpy(a, b, stride);
    memcpy(b, line.data(), stride);
  }
}

}  // namespace

I420Image::I420Image(int w, int h)
    : width(w),
      height(h),
      y_stride(w),
      uv_stride((w + 1) / 2),
      y(static_cast<size_t>(w) * h),
      u(static_cast<size_t>((w + 1) / 2) * ((h + 1) / 2)),
      v(u.size()) {}

void SyntheticVideo::UserColour(uint16_t tag, uint8_t rgb[3]) { memcpy(rgb, kPalette[tag % 8], 3); }

void SyntheticVideo::Paint(I420Image& image, uint16_t tag, uint32_t frame) {
  if (image.width <= 0 || image.height <= 0) return;
  uint8_t rgb[3], y, u, v;
  UserColour(tag, rgb);
  RgbToYuv(rgb, &y, &u, &v);
  FillRect(image, 0, 0, image.width, image.height, y, u, v);
  int bar = std::max(2, image.width / 16) & ~1;
  FillRect(image, static_cast<int>((frame * 4u) % static_cast<uint32_t>(image.width)) & ~1, 0, bar, image.height,
           kWhite, kNeutral, kNeutral);
  if (image.width < kStampWidth || image.height < kStampHeight) return;
  const uint16_t rows[2] = {static_cast<uint16_t>(frame & 0xffff), tag};
  for (int r = 0; r < 2; ++r) {
    for (int bit = 0; bit < kBits; ++bit) {
      uint8_t level = (rows[r] >> bit) & 1 ? kWhite : kBlack;
      FillRect(image, bit * kBlock, r * kBlock, kBlock, kBlock, level, kNeutral, kNeutral);
    }
  }
}

void SyntheticVideo::FlipRows(I420Image& image) {
  FlipPlane(image.y, image.y_stride, image.height);
  FlipPlane(image.u, image.uv_stride, (image.height + 1) / 2);
  FlipPlane(image.v, image.uv_stride, (image.height + 1) / 2);
}

bool SyntheticVideo::ReadStamp(const uint8_t* pixels, int width, int height, int stride, bool bottom_up,
                               PictureStamp* stamp) {
  if (!pixels || !stamp || width < kStampWidth || height < kStampHeight || stride < width * 3) return false;
  uint16_t values[2] = {0, 0};
  for (int r = 0; r < 2; ++r) {
    int row = r * kBlock + kBlock / 2;
    if (bottom_up) row = height - 1 - row;
    for (int bit = 0; bit < kBits; ++bit) {
      const uint8_t* p = pixels + static_cast<size_t>(row) * stride + (bit * kBlock + kBlock / 2) * 3;
      int level = (p[0] + p[1] + p[2]) / 3;
      if (level > 192)
        values[r] |= static_cast<uint16_t>(1u << bit);
      else if (level >= 64)
        return false;
    }
  }
  stamp->frame = values[0];
  stamp->tag = values[1];
  return true;
}

}  // namespace zarn::standin
