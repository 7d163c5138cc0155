#include "audio-recorder/AudioCapture/AudioMixer.h"

namespace zarn::audio {

void MixSamplesAdaptive(int16_t* a, const int16_t* b, int frames, int channels) {
  if (!a || !b || frames <= 0 || channels <= 0) return;
  double gain = 1.0;
  const long long count = static_cast<long long>(frames) * channels;
  for (long long i = 0; i < count; ++i) {
    int v = static_cast<int>((static_cast<int>(a[i]) + static_cast<int>(b[i])) * gain);
    if (v > 32767) {
      a[i] = 32767;
      gain = 32767.0 / v;
    } else if (v < -32768) {
      a[i] = -32768;
      gain = -32768.0 / v;
    } else {
      a[i] = static_cast<int16_t>(v);
    }
    if (gain < 1.0) gain += (1.0 - gain) * 0.03125;
  }
}

}  // namespace zarn::audio
