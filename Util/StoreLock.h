#pragma once
// The local store's lock: held for the whole of every store operation. It is a
// named mutex, so every program that opens the store with these classes is
// serialised with the others, and it is recursive on the owning thread (an
// upsert takes it again for its insert).
#include <windows.h>

namespace zarn {

class StoreLock {
 public:
  StoreLock();
  ~StoreLock();
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;

  // Kernel-object names may not contain '\', so the store's historical name
  // ".\va\localstore.db" is used with its backslashes replaced by '_'.
  static constexpr const char* kMutexName = "._va_localstore.db";
  // The process's handle of the named mutex (created on first use, kept open).
  static HANDLE MutexHandle();

 private:
  bool owned_ = false;
};

}  // namespace zarn
