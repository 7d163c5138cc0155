/*
 * Turns a block of 16-bit samples into a whole-decibel level, and that level into the meter
 * figure.
 */
#include "system-detect/detection_tool/AudioLevel.h"

#include <cmath>
#include <cstdlib>

namespace zarn::detect {

int AudioLevel(const int16_t* samples, size_t count) {
  if (count == 0) return 0;
  int64_t sum = 0;
  for (size_t i = 0; i < count; ++i) sum += std::abs(static_cast<int>(samples[i]));
  const int64_t mean = sum / static_cast<int64_t>(count);
  if (mean == 0) return 0;
  // Example: a mean of 100 gives 20 * 2 = 40.
  return static_cast<int>(20 * std::log10(static_cast<double>(mean)));
}

int LevelToVolumn(int level) {
  // Example: level 40 gives 20 / 7 * 12 = 34.28, truncated to 34; level 13 gives -12, clamped to
  // 0.
  const int v = static_cast<int>(static_cast<float>(level - 20) / 7.0f * 12.0f);
  // Quiet blocks would otherwise wrap round to a loud figure.
  return v < 0 ? 0 : v;
}

}  // namespace zarn::detect
