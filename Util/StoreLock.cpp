#include "Util/StoreLock.h"

#include <mutex>

#include "Util/WinHandle.h"

namespace zarn {
namespace {
// Also serialises this process's threads when the named mutex could not be created.
std::recursive_mutex g_process_lock;
}  // namespace

HANDLE StoreLock::MutexHandle() {
  static UniqueHandle mutex(CreateMutexA(nullptr, FALSE, kMutexName));
  return mutex.get();
}

StoreLock::StoreLock() {
  g_process_lock.lock();
  if (HANDLE h = MutexHandle()) {
    DWORD r = WaitForSingleObject(h, INFINITE);
    // Abandoned by a crashed program: the store's own transactions kept the file consistent.
    owned_ = r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
  }
}

StoreLock::~StoreLock() {
  if (owned_) ReleaseMutex(MutexHandle());
  g_process_lock.unlock();
}

}  // namespace zarn
