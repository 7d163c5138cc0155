/*
 * Runs a plain callback with a user data word on a worker thread, waking it on an auto-reset event
 * or after each interval, until a stop flag is set. Stop and the destructor share one exchange, so
 * the wake happens at most once; only the destructor joins.
 */
#include "Util/IThread.h"

#include <memory>

#include "ServiceUtil/LinkLog.h"
#include "Util/ComPtr.h"

namespace zarn {

IThread::IThread(bool init_com) noexcept : init_com_(init_com) {}

IThread::~IThread() {
  // Sets the flag before waking so the woken thread sees it and leaves its loop; the join then
  // waits for a running callback to return.
  if (!stop_.exchange(true)) Wake();
  thread_.Join();
}

void IThread::Wake() {
  if (wake_event_) SetEvent(wake_event_.get());
}

DWORD IThread::Wait(DWORD ms) {
  if (!wake_event_) return WAIT_FAILED;
  return WaitForSingleObject(wake_event_.get(), ms);
}

void IThread::Start(Callback callback, UINT_PTR user_data) {
  // The exchange makes a second Start return before it touches the callback or the event.
  if (started_.exchange(true)) return;
  callback_ = callback;
  user_data_ = user_data;
  wake_event_.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  thread_.Start([this] { Run(); }, L"zarn worker");
}

void IThread::Stop() {
  if (!stop_.exchange(true)) Wake();
}

void IThread::SetInterval(DWORD ms) { interval_ = ms; }

void IThread::Run() {
  std::unique_ptr<ScopedCoInit> com;
  if (init_com_) com = std::make_unique<ScopedCoInit>(COINIT_APARTMENTTHREADED);
  if (com && !com->usable())
    ZARN_LINK_LOG(LogLevel::Error,
                  "worker CoInitializeEx failed: 0x" << std::hex << static_cast<unsigned long>(com->result()));
  while (!stop_) {
    if (Wait(interval_) == WAIT_FAILED) break;
    // Checked again after waking, so a Stop during the wait does not run the callback once more.
    if (stop_) break;
    if (callback_) callback_(user_data_);
  }
}

}  // namespace zarn
