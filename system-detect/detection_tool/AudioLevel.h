#pragma once
// Sound levels of the device tests: a block's level in decibels and the
// "volumn" figure the host's level meter shows.
#include <cstddef>
#include <cstdint>

namespace zarn::detect {

// 20 * log10 of the mean absolute sample, truncated; 0 for silence or no samples.
int AudioLevel(const int16_t* samples, size_t count);
// (level - 20) / 7 * 12, truncated, never below 0: rises with the level.
int LevelToVolumn(int level);

}  // namespace zarn::detect
