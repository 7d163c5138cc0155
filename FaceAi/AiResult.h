#pragma once
// What the plug-in hands the result callback, by value. Its strings are the C++
// library's own, so the record only crosses between a plug-in and a program
// built with the same compiler and C++ library.
#include <cstdint>
#include <string>

#include "FaceAi/IZARN_AI.h"

struct AiResult {
  std::string text[6];  // [2] "maxSendTime", [3] "minSendTime"
  int32_t faceCount;
  int32_t distance;
  int32_t emotion;
  float focus;
};
