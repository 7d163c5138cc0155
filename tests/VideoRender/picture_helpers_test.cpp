#include <vector>

#include <gtest/gtest.h>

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
        if (c.bits == 32) {
          EXPECT_EQ(dst[row * stride + x * 4 + 3], 255);
        }
      }
    }
    if (c.bits == 24) {
      EXPECT_EQ(dst[9], 0x55) << "padding of a row is not pixel data";
    }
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

// ---- GDI, GDI+ and libyuv helpers ----------------------------------------

#include <windows.h>

#include <cmath>
#include <string>

#include "Util/WinHandle.h"
#include "VideoRender/SnapTask.h"
#include "VideoRender/StatusPicture.h"
#include "tests/VideoRender/GdiplusSession.h"

using namespace zarn;

namespace {

const auto* const kGdiplus = ::testing::AddGlobalTestEnvironment(new zarn::test::GdiplusSession);

std::string DataFile(const char* name) { return std::string(ZARN_SOURCE_DIR) + "/tests/VideoRender/data/" + name; }

struct Rgb {
  int r, g, b;
};

// BT.601 studio range, the reference the conversions approximate.
void Yuv601(const Rgb& c, double* y, double* u, double* v) {
  *y = 16 + (65.481 * c.r + 128.553 * c.g + 24.966 * c.b) / 255;
  *u = 128 + (-37.797 * c.r - 74.203 * c.g + 112.0 * c.b) / 255;
  *v = 128 + (112.0 * c.r - 93.786 * c.g - 18.214 * c.b) / 255;
}

}  // namespace

TEST(PictureFiles, ReadsReferencePictureTopDownOrFlipped) {
  // rgb-3x2.png: red, green, blue / white, black, (10,20,30).
  const Rgb top[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  const Rgb bottom[] = {{255, 255, 255}, {0, 0, 0}, {10, 20, 30}};
  for (int bits : {24, 32}) {
    for (bool flip : {false, true}) {
      SCOPED_TRACE(testing::Message() << bits << " bits, flip " << flip);
      int w = 0, h = 0;
      std::shared_ptr<uint8_t[]> pixels(new uint8_t[4]);
      uint32_t capacity = 4;
      ASSERT_TRUE(ReadPictureFilePixels(DataFile("rgb-3x2.png"), &w, &h, pixels, &capacity, bits, flip));
      EXPECT_EQ(w, 3);
      EXPECT_EQ(h, 2);
      uint32_t stride = DibStride(3, bits);
      EXPECT_EQ(capacity, stride * 2) << "a short buffer was replaced";
      const Rgb* first = flip ? bottom : top;
      const Rgb* second = flip ? top : bottom;
      for (int x = 0; x < 3; ++x) {
        const uint8_t* p0 = pixels.get() + x * (bits / 8);
        const uint8_t* p1 = p0 + stride;
        EXPECT_EQ(p0[2], first[x].r);
        EXPECT_EQ(p0[1], first[x].g);
        EXPECT_EQ(p0[0], first[x].b);
        EXPECT_EQ(p1[2], second[x].r);
        EXPECT_EQ(p1[1], second[x].g);
        EXPECT_EQ(p1[0], second[x].b);
        if (bits == 32) {
          EXPECT_EQ(p0[3], 255);
        }
      }
    }
  }
  int w = 0, h = 0;
  std::shared_ptr<uint8_t[]> pixels;
  uint32_t capacity = 0;
  EXPECT_FALSE(ReadPictureFilePixels(DataFile("missing.png"), &w, &h, pixels, &capacity, 24, false));
  EXPECT_FALSE(ReadPictureFilePixels(DataFile("rgb-3x2.png"), &w, &h, pixels, &capacity, 16, false));
}

TEST(PictureFiles, StatusPicturesAreCompiledIn) {
  struct Case {
    int id, width, height;
  } cases[] = {{107, 100, 75},  {108, 250, 188}, {109, 250, 188}, {111, 250, 188}, {112, 100, 75},
               {113, 250, 188}, {114, 250, 188}, {115, 250, 188}, {116, 250, 188}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    StatusPicture picture(c.id);
    ASSERT_FALSE(picture.empty());
    EXPECT_EQ(picture.width(), c.width);
    EXPECT_EQ(picture.height(), c.height);
    // The corner is the pictures' background (#2f343b), bottom-up rows: the top row comes last.
    const uint8_t* top_left = picture.pixels() + DibStride(c.width, 24) * (c.height - 1);
    EXPECT_EQ(top_left[0], 0x3b);
    EXPECT_EQ(top_left[1], 0x34);
    EXPECT_EQ(top_left[2], 0x2f);
  }
  EXPECT_TRUE(StatusPicture(110).empty());
  EXPECT_EQ(LoadPngResource("PNG", 4711), nullptr);
}

TEST(I420, RgbRowsConvertToReferenceValues) {
  // 8 x 2 picture: four colours in 2 x 2 blocks.
  const Rgb colours[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  for (int bits : {24, 32}) {
    SCOPED_TRACE(bits);
    const int w = 8, h = 2;
    uint32_t stride = bits == 24 ? DibStride(w, 24) : w * 4;
    std::vector<uint8_t> rgb(stride * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const Rgb& c = colours[x / 2];
        uint8_t* p = &rgb[y * stride + x * (bits / 8)];
        p[0] = static_cast<uint8_t>(c.b);
        p[1] = static_cast<uint8_t>(c.g);
        p[2] = static_cast<uint8_t>(c.r);
        if (bits == 32) p[3] = 255;
      }
    std::vector<uint8_t> Y(w * h), U(w / 2), V(w / 2);
    ASSERT_EQ(BitmapPixelsToI420(rgb.data(), w, h, bits, Y.data(), w, U.data(), w / 2, V.data(), w / 2), 0);
    for (int i = 0; i < 4; ++i) {
      double y, u, v;
      Yuv601(colours[i], &y, &u, &v);
      EXPECT_NEAR(Y[i * 2], y, 2.0) << i;
      EXPECT_NEAR(Y[w + i * 2 + 1], y, 2.0) << i;
      EXPECT_NEAR(U[i], u, 2.0) << i;
      EXPECT_NEAR(V[i], v, 2.0) << i;
    }
    // And back: within the rounding of two conversions.
    std::vector<uint8_t> back(DibStride(w, bits) * h);
    ASSERT_TRUE(ConvertI420ToRgb(Y.data(), w, U.data(), w / 2, V.data(), w / 2, back.data(), w, h, bits));
    for (int x = 0; x < w; ++x) {
      const Rgb& c = colours[x / 2];
      const uint8_t* p = &back[x * (bits / 8)];
      EXPECT_NEAR(p[2], c.r, 4) << x;
      EXPECT_NEAR(p[1], c.g, 4) << x;
      EXPECT_NEAR(p[0], c.b, 4) << x;
    }
  }
  EXPECT_EQ(BitmapPixelsToI420(nullptr, 2, 2, 16, nullptr, 2, nullptr, 1, nullptr, 1), 16);
}

TEST(I420, BitmapOfOddSizeFitsItsHolder) {
  // 5 x 3 grey: chroma planes are 3 x 2, more than 5 * 3 / 4 bytes each.
  const int w = 5, h = 3;
  std::vector<uint8_t> rgb(DibStride(w, 24) * h, 128);
  UniqueBitmap dib(CreateDibFromPixels(w, h, rgb.data(), 24, true));
  ASSERT_TRUE(dib);
  VideoFrame holder;
  ASSERT_TRUE(BitmapToI420(dib.get(), holder));
  EXPECT_EQ(holder.width, w);
  EXPECT_EQ(holder.height, h);
  EXPECT_EQ(holder.bitsPerPixel, 24);
  ASSERT_GE(holder.size, static_cast<uint32_t>(w * h + 2 * 3 * 2));
  const uint8_t* u = holder.data.get() + w * h;
  for (int i = 0; i < 12; ++i) EXPECT_NEAR(u[i], 128, 2) << "chroma byte " << i;
  std::shared_ptr<uint8_t[]> kept = holder.data;
  ASSERT_TRUE(BitmapToI420(dib.get(), holder));
  EXPECT_EQ(holder.data, kept) << "a holder large enough is reused";
  EXPECT_FALSE(BitmapToI420(nullptr, holder));
}

TEST(Dib, CreatesAndScalesSections) {
  std::vector<uint8_t> two_by_two = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};  // 24-bit rows, padded
  struct Case {
    const char* name;
    int w, h, bits;
    const uint8_t* pixels;
    bool ok;
  } cases[] = {{"24 bits", 2, 2, 24, two_by_two.data(), true},
               {"16 bits", 2, 2, 16, two_by_two.data(), false},
               {"no pixels", 2, 2, 24, nullptr, false},
               {"no width", 0, 2, 24, two_by_two.data(), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UniqueBitmap dib(CreateDibFromPixels(c.w, c.h, c.pixels, c.bits, true));
    EXPECT_EQ(static_cast<bool>(dib), c.ok);
  }
  UniqueBitmap scaled(ScaleFrame(2, 2, 24, two_by_two.data(), 4, 4));
  ASSERT_TRUE(scaled);
  DIBSECTION s = {};
  ASSERT_EQ(GetObjectA(scaled.get(), sizeof(s), &s), static_cast<int>(sizeof(s)));
  EXPECT_EQ(s.dsBm.bmWidth, 4);
  EXPECT_EQ(s.dsBm.bmHeight, 4);
  const uint8_t* bits = static_cast<const uint8_t*>(s.dsBm.bmBits);
  // Top-down and COLORONCOLOR: each source pixel becomes a 2 x 2 block.
  EXPECT_EQ(bits[0], 1);
  EXPECT_EQ(bits[3], 1);
  EXPECT_EQ(bits[6], 4);
  EXPECT_EQ(bits[12 * 3 + 9], 10);
}

TEST(Encoders, JpegFoundWhateverTheCase) {
  CLSID a = {}, b = {};
  EXPECT_GE(GetEncoderClsid(L"image/jpeg", &a), 0);
  EXPECT_GE(GetEncoderClsid(L"IMAGE/JPEG", &b), 0);
  EXPECT_TRUE(IsEqualCLSID(a, b));
  EXPECT_EQ(GetEncoderClsid(L"image/none", &a), -1);
}

TEST(SnapTaskTest, ClipsToTheMonitorsWorkAreas) {
  SnapTask snap;
  auto monitor = [](RECT work) {
    MONITORINFO m = {};
    m.cbSize = sizeof(m);
    m.rcMonitor = work;
    m.rcWork = work;
    return m;
  };
  snap.monitors() = {monitor({0, 0, 100, 80}), monitor({100, 20, 200, 100})};
  struct Case {
    const char* name;
    RECT in;
    RECT out;
  } cases[] = {
      {"inside one", {10, 10, 50, 50}, {10, 10, 50, 50}},
      {"spans both: bounding box of the parts", {50, 0, 150, 90}, {50, 0, 150, 90}},
      {"cut at the work area", {-20, -20, 30, 30}, {0, 0, 30, 30}},
      {"outside every work area: untouched", {300, 300, 310, 310}, {1, 2, 3, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RECT out = {1, 2, 3, 4};
    snap.ClipToMonitors(c.in, &out);
    EXPECT_TRUE(EqualRect(&out, &c.out)) << out.left << "," << out.top << "," << out.right << "," << out.bottom;
  }
}

namespace {

LRESULT CALLBACK GreenWindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_ERASEBKGND) {
    RECT r;
    GetClientRect(hwnd, &r);
    UniqueBrush green(CreateSolidBrush(RGB(0, 200, 0)));
    FillRect(reinterpret_cast<HDC>(wparam), &r, green.get());
    return 1;
  }
  return DefWindowProcA(hwnd, msg, wparam, lparam);
}

}  // namespace

TEST(SnapTaskTest, CapturesTheTargetWindowCutAtItsEdges) {
  WNDCLASSA wc = {};
  wc.lpfnWndProc = GreenWindowProc;
  wc.lpszClassName = "SnapTaskTarget";
  RegisterClassA(&wc);
  HWND window = CreateWindowExA(WS_EX_TOPMOST, "SnapTaskTarget", "snap task target", WS_POPUP | WS_VISIBLE, 40, 30, 120,
                                90, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(window);
  UpdateWindow(window);
  for (int i = 0; i < 20; ++i) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    Sleep(10);
  }
  SnapTask snap;
  RECT sub = {10, 20, 200, 50};  // x, y, width, height: reaches beyond the right edge
  snap.SetTarget("snap task target", &sub);
  ASSERT_EQ(snap.target(), window);
  RECT area = {};
  snap.GetCaptureRect(window, &snap.snapRect(), &area);
  EXPECT_EQ(area.left, 50);
  EXPECT_EQ(area.top, 50);
  EXPECT_EQ(area.right, 160) << "cut at the window's right edge";
  EXPECT_EQ(area.bottom, 100);
  int w = 0, h = 0;
  UniqueBitmap shot(snap.CaptureWindow(&w, &h));
  ASSERT_TRUE(shot);
  EXPECT_EQ(w, 110);
  EXPECT_EQ(h, 50);
  DIBSECTION s = {};
  ASSERT_EQ(GetObjectA(shot.get(), sizeof(s), &s), static_cast<int>(sizeof(s)));
  const uint8_t* centre = static_cast<const uint8_t*>(s.dsBm.bmBits) + 25 * s.dsBm.bmWidthBytes + 55 * 3;
  EXPECT_EQ(centre[0], 0);
  EXPECT_EQ(centre[1], 200);
  EXPECT_EQ(centre[2], 0);
  ShowWindow(window, SW_MINIMIZE);
  EXPECT_EQ(snap.CaptureWindow(&w, &h), nullptr) << "a minimised window is not captured";
  DestroyWindow(window);
}
