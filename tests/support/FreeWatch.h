#pragma once
// Sees whether this program's operator delete freed a given address: for
// objects destroyed through a virtual table by a caller of another compiler,
// where only the object's own code may free it. Link the zarn_free_watch
// object library into the test program: it replaces the program's global
// operator new and delete (malloc and free underneath).
#include <cstddef>

namespace zarn::test {

class FreeWatch {
 public:
  explicit FreeWatch(const void* address);
  ~FreeWatch();
  FreeWatch(const FreeWatch&) = delete;
  FreeWatch& operator=(const FreeWatch&) = delete;

  // Whether operator delete got the address since the watch began.
  bool Freed() const;
};

}  // namespace zarn::test
