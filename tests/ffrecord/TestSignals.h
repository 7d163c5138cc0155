#pragma once
// Pictures and sounds for the library's tests: I420 pictures that move, and
// tones in any of the common sample formats, laid out as the library takes PCM
// (interleaved, or planes one after another).
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace zarn::test {

// FFmpeg's sample format values.
enum SampleFormat {
  kU8 = 0,
  kS16 = 1,
  kS32 = 2,
  kFlt = 3,
  kDbl = 4,
  kU8p = 5,
  kS16p = 6,
  kS32p = 7,
  kFltp = 8,
  kDblp = 9
};

inline bool IsPlanar(int format) { return format >= kU8p && format <= kDblp; }

inline int BytesPerSample(int format) {
  switch (format % 5) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 4;
    case 3: return 4;
    default: return 8;
  }
}

// What each channel carries: a tone in every channel, or a tone in the first
// one and silence in the others (shows channels kept apart), or silence.
enum class Tone { kAll, kFirstOnly, kNone };

// 'samples' per channel of a 440 Hz tone at half scale, starting at sample 'from'.
inline std::vector<uint8_t> MakePcm(int rate, int channels, int format, int samples, Tone tone, int64_t from = 0) {
  const int bps = BytesPerSample(format);
  std::vector<uint8_t> out(static_cast<size_t>(samples) * channels * bps);
  const double pi = 3.14159265358979323846;
  for (int i = 0; i < samples; ++i) {
    const double t = static_cast<double>(from + i) / rate;
    const double s = 0.5 * std::sin(2 * pi * 440.0 * t);
    for (int c = 0; c < channels; ++c) {
      const bool on = tone == Tone::kAll || (tone == Tone::kFirstOnly && c == 0);
      const double v = on ? s : 0.0;
      const size_t index =
          IsPlanar(format) ? static_cast<size_t>(c) * samples + i : static_cast<size_t>(i) * channels + c;
      uint8_t* p = out.data() + index * bps;
      switch (format % 5) {
        case 0: *p = static_cast<uint8_t>(128 + std::lround(v * 127)); break;
        case 1: {
          const int16_t x = static_cast<int16_t>(std::lround(v * 32767));
          std::memcpy(p, &x, 2);
          break;
        }
        case 2: {
          const int32_t x = static_cast<int32_t>(std::lround(v * 2147483647.0));
          std::memcpy(p, &x, 4);
          break;
        }
        case 3: {
          const float x = static_cast<float>(v);
          std::memcpy(p, &x, 4);
          break;
        }
        default: std::memcpy(p, &v, 8); break;
      }
    }
  }
  return out;
}

// One I420 picture: a gradient that moves with the index, plus a moving block.
inline std::vector<uint8_t> MakePicture(int width, int height, int index) {
  std::vector<uint8_t> pic(static_cast<size_t>(width) * height * 3 / 2);
  uint8_t* y = pic.data();
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c) y[r * width + c] = static_cast<uint8_t>((r + c + index * 4) & 0xFF);
  const int bx = (index * 8) % (width > 32 ? width - 32 : 1);
  for (int r = 0; r < height && r < 32; ++r)
    for (int c = 0; c < 32 && bx + c < width; ++c) y[r * width + bx + c] = 255;
  uint8_t* u = y + static_cast<size_t>(width) * height;
  uint8_t* v = u + static_cast<size_t>(width) * height / 4;
  for (int r = 0; r < height / 2; ++r)
    for (int c = 0; c < width / 2; ++c) {
      u[r * (width / 2) + c] = static_cast<uint8_t>(128 + ((c + index) & 0x3F) - 32);
      v[r * (width / 2) + c] = static_cast<uint8_t>(128 + ((r + index) & 0x3F) - 32);
    }
  return pic;
}

}  // namespace zarn::test
