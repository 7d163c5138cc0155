#pragma once
// One thread of one owner: the owner starts it (with a name debuggers show),
// asks it to stop and joins it. Every thread class of the programs is a thin
// layer over this one, so the "never wait for yourself" rule lives here once.
//
// Threads: the owner calls Start, Join and the destructor; RequestStop,
// StopRequested and IsCurrent may be called from any thread, the body included.
#include <windows.h>

#include <atomic>
#include <functional>
#include <string>

#include "Util/WinHandle.h"

namespace zarn {

class OwnedThread {
 public:
  OwnedThread();
  // Asks the thread to stop and joins it (never when the last owner call is
  // made on the thread itself: then the handle is only closed).
  ~OwnedThread();
  OwnedThread(const OwnedThread&) = delete;
  OwnedThread& operator=(const OwnedThread&) = delete;

  // Runs body on a new thread named name (the name is a no-op where Windows
  // has no SetThreadDescription). False when a thread of this object still
  // exists or Windows could not make one. Clears an earlier stop request.
  bool Start(std::function<void()> body, const wchar_t* name);
  // Sets the stop event (manual-reset: it stays set) the body waits on or polls.
  void RequestStop();
  bool StopRequested() const;
  HANDLE StopEvent() const { return stop_event_.get(); }

  // Waits up to ms for the thread to end and releases it. True when it has
  // ended or none was started; false on a time-out, or when called on the
  // thread itself (which would wait forever).
  bool Join(DWORD ms = INFINITE);
  // Lets a thread that did not end in time run on unowned (at process exit).
  void Detach();
  bool IsCurrent() const;
  bool Started() const { return static_cast<bool>(handle_); }
  DWORD Id() const { return id_; }

 private:
  static unsigned __stdcall Main(void* self);

  std::function<void()> body_;
  std::wstring name_;
  UniqueHandle handle_;
  std::atomic<DWORD> id_{0};
  UniqueHandle stop_event_;
};

// Names the calling thread; does nothing where Windows lacks SetThreadDescription.
void NameCurrentThread(const wchar_t* name);

}  // namespace zarn
