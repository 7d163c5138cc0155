#include "standins/kit/ToneMixer.h"

#include <cmath>

namespace zarn::standin {

ToneMixer::ToneMixer(int sample_rate, int channels) : sample_rate_(sample_rate), channels_(channels) {}

double ToneMixer::ToneHz(uint16_t tag) { return 400.0 + 100.0 * (tag % 12); }

void ToneMixer::Mix(const std::vector<uint16_t>& tags, int count, int16_t* out) {
  const double kTwoPi = 6.283185307179586;
  for (int i = 0; i < count * channels_; ++i) out[i] = 0;
  for (uint16_t tag : tags) {
    double step = ToneHz(tag) / sample_rate_;
    double& phase = phase_[tag];
    for (int i = 0; i < count; ++i) {
      double value = kAmplitude * 32767.0 * std::sin(kTwoPi * phase);
      phase += step;
      if (phase >= 1.0) phase -= 1.0;
      for (int c = 0; c < channels_; ++c) {
        int mixed = out[i * channels_ + c] + static_cast<int>(std::lround(value));
        out[i * channels_ + c] = static_cast<int16_t>(mixed > 32767 ? 32767 : mixed < -32768 ? -32768 : mixed);
      }
    }
  }
}

}  // namespace zarn::standin
