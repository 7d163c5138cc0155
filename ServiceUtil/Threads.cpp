#include "ServiceUtil/Threads.h"

#include <memory>

#include "Util/ComPtr.h"

namespace zarn {

CThreads::CThreads(Task task, bool init_com)
    : task_(std::move(task)),
      init_com_(init_com),
      stop_event_(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      work_event_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
  thread_ = std::thread(&CThreads::Run, this);
}

CThreads::~CThreads() { Stop(); }

void CThreads::Notify() {
  if (work_event_) SetEvent(work_event_.get());
}

void CThreads::Stop() {
  if (!thread_.joinable()) return;
  SetEvent(stop_event_.get());
  if (thread_.get_id() == std::this_thread::get_id()) return;
  thread_.join();
}

void CThreads::Run() {
  std::unique_ptr<ScopedCoInit> com;
  if (init_com_) com = std::make_unique<ScopedCoInit>(COINIT_APARTMENTTHREADED);
  // Work comes first when both are set: WaitForMultipleObjects reports the lowest index.
  HANDLE events[2] = {work_event_.get(), stop_event_.get()};
  for (;;) {
    DWORD r = WaitForMultipleObjects(2, events, FALSE, INFINITE);
    if (r != WAIT_OBJECT_0) return;
    if (task_) task_();
  }
}

}  // namespace zarn
