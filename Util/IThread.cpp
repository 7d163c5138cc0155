#include "Util/IThread.h"

#include <process.h>

#include <memory>

#include "Util/ComPtr.h"

namespace zarn {

IThread::IThread(bool init_com) noexcept : init_com_(init_com) {}

IThread::~IThread() {
  if (!stop_.exchange(true)) Wake();
  if (thread_ && GetCurrentThreadId() != thread_id_) WaitForSingleObject(thread_.get(), INFINITE);
}

void IThread::Wake() {
  if (wake_event_) SetEvent(wake_event_.get());
}

DWORD IThread::Wait(DWORD ms) {
  if (!wake_event_) return WAIT_FAILED;
  return WaitForSingleObject(wake_event_.get(), ms);
}

void IThread::Start(Callback callback, UINT_PTR user_data) {
  if (started_.exchange(true)) return;
  callback_ = callback;
  user_data_ = user_data;
  wake_event_.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  thread_.reset(reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &IThread::ThreadProc, this, 0, &thread_id_)));
}

void IThread::Stop() {
  if (!stop_.exchange(true)) Wake();
}

void IThread::SetInterval(DWORD ms) { interval_ = ms; }

unsigned __stdcall IThread::ThreadProc(void* arg) {
  IThread* self = static_cast<IThread*>(arg);
  std::unique_ptr<ScopedCoInit> com;
  if (self->init_com_) com = std::make_unique<ScopedCoInit>(COINIT_APARTMENTTHREADED);
  while (!self->stop_) {
    if (self->Wait(self->interval_) == WAIT_FAILED) break;
    if (self->stop_) break;
    if (self->callback_) self->callback_(self->user_data_);
  }
  return 0;
}

}  // namespace zarn
