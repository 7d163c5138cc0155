/*
 * Byte-at-a-time memcpy, memset and memcmp, plus the floating-point marker, so the probe links
 * with no C runtime.
 */
#include "ProbeRuntime.h"

extern "C" {
// Floating point in a DLL without the C runtime needs this marker.
int _fltused = 0;

void* __cdecl memcpy(void* dst, const void* src, size_t n) {
  // The volatile destination keeps every byte store as written, so the loop is not turned back
  // into a call to memcpy.
  auto* d = static_cast<volatile unsigned char*>(dst);
  auto* s = static_cast<const unsigned char*>(src);
  for (size_t i = 0; i < n; ++i) d[i] = s[i];
  return dst;
}
void* __cdecl memset(void* dst, int c, size_t n) {
  auto* d = static_cast<volatile unsigned char*>(dst);
  for (size_t i = 0; i < n; ++i) d[i] = static_cast<unsigned char>(c);
  return dst;
}
int __cdecl memcmp(const void* a, const void* b, size_t n) {
  auto* x = static_cast<const unsigned char*>(a);
  auto* y = static_cast<const unsigned char*>(b);
  for (size_t i = 0; i < n; ++i)
    if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
  return 0;
}
}
