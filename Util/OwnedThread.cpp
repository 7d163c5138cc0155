/*
 * Wraps one Windows thread per object. Start launches Main, which records the id, names the thread
 * and runs the body, and a manual-reset event carries stop requests. Join, Detach and the
 * destructor release the handle, and Join refuses to wait on the thread itself.
 */
#include "Util/OwnedThread.h"

#include <process.h>

namespace zarn {

void NameCurrentThread(const wchar_t* name) {
  if (!name || !*name) return;
  // Looked up at run time: Windows 7 and older Wine have no such function.
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  // Looked up once; later calls reuse the pointer, and a null pointer means names are skipped.
  static const SetDescription set = [] {
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    return kernel ? reinterpret_cast<SetDescription>(
                        reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")))
                  : nullptr;
  }();
  if (set) set(GetCurrentThread(), name);
}

OwnedThread::OwnedThread() : stop_event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

OwnedThread::~OwnedThread() {
  RequestStop();
  Join();
  handle_.reset();
}

bool OwnedThread::Start(std::function<void()> body, const wchar_t* name) {
  // A thread that ended but was never joined or detached still blocks a restart.
  if (handle_) return false;
  if (stop_event_) ResetEvent(stop_event_.get());  // a restarted thread starts unstopped
  body_ = std::move(body);
  name_ = name ? name : L"";
  unsigned id = 0;
  handle_.reset(reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &OwnedThread::Main, this, 0, &id)));
  // _beginthreadex returns 0 on failure, which leaves no handle and an id of 0.
  id_ = handle_ ? id : 0;
  return static_cast<bool>(handle_);
}

void OwnedThread::RequestStop() {
  if (stop_event_) SetEvent(stop_event_.get());
}

bool OwnedThread::StopRequested() const {
  return stop_event_ && WaitForSingleObject(stop_event_.get(), 0) == WAIT_OBJECT_0;
}

bool OwnedThread::Join(DWORD ms) {
  if (!handle_) return true;
  if (IsCurrent()) return false;
  // On a time-out the handle is kept, so Join can be called again.
  if (WaitForSingleObject(handle_.get(), ms) != WAIT_OBJECT_0) return false;
  handle_.reset();
  id_ = 0;
  return true;
}

void OwnedThread::Detach() {
  handle_.reset();
  id_ = 0;
}

bool OwnedThread::IsCurrent() const {
  DWORD id = id_;
  return id != 0 && id == GetCurrentThreadId();
}

unsigned __stdcall OwnedThread::Main(void* arg) {
  OwnedThread* self = static_cast<OwnedThread*>(arg);
  self->id_ = GetCurrentThreadId();  // the body may ask IsCurrent before Start has stored it
  NameCurrentThread(self->name_.c_str());
  self->body_();
  return 0;
}

}  // namespace zarn
