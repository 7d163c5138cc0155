#pragma once
// Mixing of 16-bit PCM shared by the encoder (several sources of one device)
// and the file writer (microphone and speaker into one stream).
#include <cstdint>

namespace zarn::audio {

// a[i] = a[i] + b[i] over frames * channels samples, with a gain that starts at
// 1.0 per call: a clipping sum sets the gain so that sample lands on full scale,
// and the gain then recovers by 1/32 of its distance to 1.0 per sample.
void MixSamplesAdaptive(int16_t* a, const int16_t* b, int frames, int channels);

}  // namespace zarn::audio
