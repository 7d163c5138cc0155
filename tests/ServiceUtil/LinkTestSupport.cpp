/*
 * Test helpers for the host link. WaitUntil polls a predicate every 5 ms until a deadline.
 * LogRecorder is one process-wide log sink that keeps each link log line under its mutex so tests
 * can look them up. TestWindow runs a message-only window on its own thread. It records each host
 * message and returns the result the test set for that action, and its mutex is shared by the
 * window procedure and the test thread's SetResult and Messages. The constructor blocks until the
 * thread has made the window, and the destructor closes it and joins the thread.
 */
#include "tests/ServiceUtil/LinkTestSupport.h"

#include <atomic>

#include "ServiceUtil/MessageHandling.h"

namespace zarn::test {

bool WaitUntil(const std::function<bool()>& pred, DWORD timeout_ms) {
  // The predicate is checked before the deadline, so one that already holds passes even with a
  // timeout of 0.
  ULONGLONG deadline = GetTickCount64() + timeout_ms;
  for (;;) {
    if (pred()) return true;
    if (GetTickCount64() >= deadline) return false;
    Sleep(5);
  }
}

LogRecorder& LogRecorder::Install() {
  // This is a function-local static, so there is one recorder for the process, and each call
  // installs that same recorder as the link's sink again.
  static LogRecorder recorder;
  SetLinkLogSink(&recorder);
  return recorder;
}

void LogRecorder::Write(LogLevel level, const char*, int, const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.emplace_back(level, text);
}

std::vector<std::pair<LogLevel, std::string>> LogRecorder::Lines() {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

bool LogRecorder::Has(LogLevel level, const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& l : lines_)
    if (l.first == level && l.second == text) return true;
  return false;
}

bool LogRecorder::HasPrefix(LogLevel level, const std::string& prefix) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& l : lines_)
    if (l.first == level && l.second.compare(0, prefix.size(), prefix) == 0) return true;
  return false;
}

void LogRecorder::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.clear();
}

TestWindow::TestWindow() {
  // The lock is taken before the thread starts, and wait releases it. The predicate also catches a
  // notify sent before the wait begins.
  std::unique_lock<std::mutex> lock(mutex_);
  thread_ = std::thread(&TestWindow::Loop, this);
  ready_.wait(lock, [&] { return hwnd_ != nullptr; });
}

TestWindow::~TestWindow() {
  PostMessageW(hwnd_, WM_CLOSE, 0, 0);
  thread_.join();
}

void TestWindow::SetResult(const std::string& action, int result) {
  std::lock_guard<std::mutex> lock(mutex_);
  results_[action] = result;
}

std::vector<TestWindow::Seen> TestWindow::Messages() {
  std::lock_guard<std::mutex> lock(mutex_);
  return seen_;
}

LRESULT CALLBACK TestWindow::Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // WM_NCCREATE carries the this pointer passed to CreateWindowExW. It is stored in the window's
  // user data, and messages that arrive before it find no self.
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  auto* self = reinterpret_cast<TestWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // wp points at the MessageContent of the host message. The lookup happens under the same lock as
  // SetResult, and an action with no result set gets 0.
  if (msg == CMessageHandling::kHostMessage && self) {
    auto* m = reinterpret_cast<MessageContent*>(wp);
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->seen_.push_back({m->module, m->action, m->uuid, m->raw, m->type});
    auto it = self->results_.find(m->action);
    return it == self->results_.end() ? 0 : it->second;
  }
  if (msg == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcW(hwnd, msg, wp, lp);
}

void TestWindow::Loop() {
  static std::atomic<int> counter{0};
  std::wstring cls = L"zarn-test-window-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter);
  WNDCLASSW wc{};
  wc.lpfnWndProc = &TestWindow::Proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = cls.c_str();
  RegisterClassW(&wc);
  HWND hwnd = CreateWindowExW(0, cls.c_str(), L"", 0, 0, 0, 10, 10, HWND_MESSAGE, nullptr, wc.hInstance, this);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // If the window could not be made, hwnd_ is set to -1 so that the waiting constructor is
    // released instead of blocking for ever.
    hwnd_ = hwnd ? hwnd : reinterpret_cast<HWND>(-1);
  }
  ready_.notify_all();
  if (!hwnd) return;
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // WM_CLOSE from the destructor ends in WM_DESTROY and its quit message, which stops the loop
  // before the class is unregistered.
  UnregisterClassW(cls.c_str(), wc.hInstance);
}

}  // namespace zarn::test
