#pragma once
// Sound a stand-in SDK sends: a sine tone per user (by tag), so a recording
// can be checked user by user with a Goertzel filter. Mixing keeps each tone's
// phase from block to block.
//
// Threads: one owner (the stand-in's media thread).
#include <cstdint>
#include <map>
#include <vector>

namespace zarn::standin {

class ToneMixer {
 public:
  static constexpr double kAmplitude = 0.2;  // of full scale, per user

  ToneMixer(int sample_rate, int channels);
  // 400, 500, ... 1500 Hz by tag.
  static double ToneHz(uint16_t tag);
  // count samples per channel of the tones of tags, interleaved; silence for none.
  void Mix(const std::vector<uint16_t>& tags, int count, int16_t* out);
  int sample_rate() const { return sample_rate_; }
  int channels() const { return channels_; }

 private:
  int sample_rate_;
  int channels_;
  std::map<uint16_t, double> phase_;  // in cycles, 0..1
};

}  // namespace zarn::standin
