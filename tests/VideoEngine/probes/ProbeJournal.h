#pragma once
// The journal of a probe SDK (see ProbeControl.h): the engine's threads write,
// the test's thread reads. Probes have no runtime: fixed tables, a spin lock
// on the compiler's atomic builtins.
#include "ProbeRuntime.h"

// Nothing runs a probe's initialisers: every global must be constant.
#pragma clang diagnostic error "-Wglobal-constructors"

namespace probe {

class Journal {
 public:
  // One call of function (a literal), with its text argument or null.
  void Record(const char* function, const char* text) {
    Lock();
    Entry* e = Find(function);
    if (!e && used_ < kEntries) {
      e = &entries_[used_++];
      e->function = function;
    }
    if (e) {
      size_t i = 0;
      for (; text && text[i] && i + 1 < sizeof e->text; ++i) e->text[i] = text[i];
      e->text[i] = '\0';
      ++e->count;
    }
    Unlock();
  }
  int Calls(const char* function) {
    Lock();
    Entry* e = Find(function);
    int count = e ? e->count : 0;
    Unlock();
    return count;
  }
  int LastText(const char* function, char* out, int size) {
    Lock();
    Entry* e = Find(function);
    int length = -1;
    if (e && e->count) {
      int n = 0;
      for (; e->text[n] && n + 1 < size; ++n) out[n] = e->text[n];
      if (size > 0) out[n] = '\0';
      length = static_cast<int>(Length(e->text));
    }
    Unlock();
    return length;
  }

 private:
  static constexpr int kEntries = 96;
  struct Entry {
    const char* function;
    int count;
    char text[128];
  };
  void Lock() {
    while (__atomic_exchange_n(&lock_, 1, __ATOMIC_ACQUIRE)) {
    }
  }
  void Unlock() { __atomic_store_n(&lock_, 0, __ATOMIC_RELEASE); }
  Entry* Find(const char* function) {
    for (int i = 0; i < used_; ++i)
      if (Equal(entries_[i].function, function)) return &entries_[i];
    return nullptr;
  }
  Entry entries_[kEntries];
  int used_;
  int lock_;
};

// Fixed-size text copy, always terminated.
template <size_t N>
void CopyText(char (&to)[N], const char* from) {
  size_t i = 0;
  for (; from && from[i] && i + 1 < N; ++i) to[i] = from[i];
  for (; i < N; ++i) to[i] = '\0';
}

}  // namespace probe
