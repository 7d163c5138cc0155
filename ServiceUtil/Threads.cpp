/*
 * Runs one task on a dedicated thread each time Notify signals an auto-reset event, until the
 * owned thread's stop event is set; with init_com the thread enters a single-threaded COM
 * apartment for its whole life.
 */
#include "ServiceUtil/Threads.h"

#include <memory>

#include "ServiceUtil/LinkLog.h"
#include "Util/ComPtr.h"

namespace zarn {

CThreads::CThreads(Task task, bool init_com)
    : task_(std::move(task)), init_com_(init_com), work_event_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
  thread_.Start([this] { Run(); }, L"zarn link worker");
}

CThreads::~CThreads() { Stop(); }

void CThreads::Notify() {
  if (work_event_) SetEvent(work_event_.get());
}

void CThreads::Stop() {
  thread_.RequestStop();
  thread_.Join();
}

void CThreads::Run() {
  std::unique_ptr<ScopedCoInit> com;
  if (init_com_) com = std::make_unique<ScopedCoInit>(COINIT_APARTMENTTHREADED);
  if (com && !com->usable())
    ZARN_LINK_LOG(LogLevel::Error,
                  "worker CoInitializeEx failed: 0x" << std::hex << static_cast<unsigned long>(com->result()));
  // Work comes first when both are set: WaitForMultipleObjects reports the lowest index.
  HANDLE events[2] = {work_event_.get(), thread_.StopEvent()};
  for (;;) {
    DWORD r = WaitForMultipleObjects(2, events, FALSE, INFINITE);
    // Any result but the work event ends the thread: the stop event, and also a failed wait, such
    // as one on a null work event.
    if (r != WAIT_OBJECT_0) return;
    if (task_) task_();
  }
}

}  // namespace zarn
