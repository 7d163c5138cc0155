#pragma once
// What the plug-in hands the result callback, by value. The maker builds its
// plug-in with the Windows compiler, whose record holds six std::string of that
// compiler's library: declared here as that layout in plain data, which both
// compilers pass alike (x86_64: a pointer to the caller's copy; i686: the
// record itself in the argument area, where that compiler builds its own).
// Who releases the strings' blocks: IZARN_AI.h.
#include <cstddef>
#include <cstdint>

// One std::string of the Windows compiler's library (release build): the text
// sits in the buffer while the capacity is below 16, else in a block of
// capacity + 1 bytes that the pointer names. Size and capacity leave out the
// terminating zero.
struct AiText {
  union {
    char inlineText[16];
    char* heapText;
  };
  size_t size;
  size_t capacity;
};
constexpr size_t kAiTextInline = 16;

struct AiResult {
  AiText text[6];  // [2] "maxSendTime", [3] "minSendTime"
  int32_t faceCount;
  int32_t distance;
  int32_t emotion;
  float focus;
};
static_assert(sizeof(AiText) == 16 + 2 * sizeof(size_t), "string of the Windows compiler's library");
static_assert(offsetof(AiResult, faceCount) == 6 * sizeof(AiText), "numbers after the strings");
static_assert(sizeof(AiResult) == 6 * sizeof(AiText) + 16, "result record");
