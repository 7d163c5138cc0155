// The little a probe needs without a C runtime: it plays a vendor DLL built
// with the Windows compiler, so it links nothing but what it declares here.
#pragma once
#include <stddef.h>
#include <stdint.h>

extern "C" {
// clang may turn copies and clears into these calls.
void* __cdecl memcpy(void* dst, const void* src, size_t n);
void* __cdecl memset(void* dst, int c, size_t n);
int __cdecl memcmp(const void* a, const void* b, size_t n);
}

namespace probe {
inline size_t Length(const char* s) {
  size_t n = 0;
  while (s && s[n]) ++n;
  return n;
}
inline bool Equal(const char* a, const char* b) {
  if (!a || !b) return a == b;
  while (*a && *a == *b) ++a, ++b;
  return *a == *b;
}
}  // namespace probe
