#pragma once
// A critical-section lock. It meets BasicLockable, so std::lock_guard<CFastMutex>
// is the scoped guard.
#include <windows.h>

namespace zarn::audio {

class CFastMutex {
 public:
  CFastMutex() { InitializeCriticalSection(&section_); }
  virtual ~CFastMutex() { DeleteCriticalSection(&section_); }
  CFastMutex(const CFastMutex&) = delete;
  CFastMutex& operator=(const CFastMutex&) = delete;

  void Lock() { EnterCriticalSection(&section_); }
  void Unlock() { LeaveCriticalSection(&section_); }
  void lock() { Lock(); }
  void unlock() { Unlock(); }

 private:
  CRITICAL_SECTION section_;
};

}  // namespace zarn::audio
