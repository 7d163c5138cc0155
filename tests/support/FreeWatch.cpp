/*
 * Replaces the global operator new and delete for the whole test program with malloc and free, and
 * sends every delete through Free. Free sets a flag when the freed pointer equals the watched
 * address. A FreeWatch clears that flag, stores the address and clears it again when destroyed,
 * and Freed reads the flag. Both are atomics, so a delete on another thread is seen. Only one
 * address is watched at a time: a new watch replaces the previous one.
 */
#include "tests/support/FreeWatch.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<const void*> g_watched{nullptr};
std::atomic<bool> g_freed{false};

// malloc(0) may return null, which operator new would turn into bad_alloc; asking for at least one
// byte avoids that.
void* Allocate(std::size_t n) { return std::malloc(n ? n : 1); }

void Free(void* p) noexcept {
  if (p && p == g_watched.load()) g_freed = true;
  std::free(p);
}

}  // namespace

namespace zarn::test {

FreeWatch::FreeWatch(const void* address) {
  g_freed = false;
  g_watched = address;
}

FreeWatch::~FreeWatch() { g_watched = nullptr; }

bool FreeWatch::Freed() const { return g_freed.load(); }

}  // namespace zarn::test

// The replacements pair malloc with free; the compiler cannot see that they
// replace the standard pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n) {
  if (void* p = Allocate(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  if (void* p = Allocate(n)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void operator delete(void* p) noexcept { Free(p); }
void operator delete[](void* p) noexcept { Free(p); }
void operator delete(void* p, std::size_t) noexcept { Free(p); }
void operator delete[](void* p, std::size_t) noexcept { Free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Free(p); }
